#include "flex/line_layout.h"

#include "flex/sequence_op.h"

namespace ksr {
namespace {

constexpr int kNoColumn = 0x1FF;
constexpr uint32_t kArrayIdMask = 7;
constexpr uint32_t kWidestSample = 8;

// Collects positions in the order sent. A column that is read twice counts the first time.
class LayoutBuilder {
public:
    explicit LayoutBuilder(const FlexParamRecord& record) : record_(record), assigned_(record.sampleCount()) {}

    const SensorArray* arrayOf(uint32_t id) const {
        if (id == record_.main.id) return &record_.main;
        return id == record_.auxiliary.id ? &record_.auxiliary : nullptr;
    }

    // False when the array has no such column.
    bool add(const SensorArray& array, int column, uint32_t width) {
        const auto pixel = array.pixelOf(column);
        if (!pixel) return false;
        const size_t position = *pixel + (&array == &record_.main ? 0 : record_.pixelCount());
        if (!assigned_[position]) entries_.push_back({static_cast<uint16_t>(position), static_cast<uint8_t>(width)});
        assigned_[position] = true;
        return true;
    }

    Result<IrLineLayout> finish() {
        if (entries_.size() != record_.sampleCount()) return palFail(PAL_STATUS_INVALID_PARAMETER);
        const uint8_t width = entries_.front().width;
        const bool uniform = std::ranges::all_of(entries_, [&](const auto& entry) { return entry.width == width; });
        return IrLineLayout{uniform ? width : 0u, std::move(entries_)};
    }

private:
    const FlexParamRecord& record_;
    std::vector<bool> assigned_;
    std::vector<IrLineLayout::Entry> entries_;
};

// The block opens with a table of entries: column in bits 0-8, channel in bits 21-22, width in bits 26-29.
Result<IrLineLayout> layoutFromRegisterBlock(const FlexParamRecord& record, ByteView block) {
    constexpr size_t kRangeWord = 374;
    constexpr size_t kChannelWords[] = {417, 433, 449, 465};
    constexpr uint16_t kFlexWithoutArrayIds = 14;

    ByteReader reader(block);
    const auto word = [&](size_t index) { return reader.seek(index * 4).u32(); };

    // Both ends count from 1; the second is exclusive.
    const uint32_t first = word(kRangeWord) & 0x1FF;
    const uint32_t end = word(kRangeWord) >> 9 & 0x1FF;
    if (first == 0 || first >= end) return palFail(PAL_STATUS_INVALID_PARAMETER);

    LayoutBuilder builder(record);
    for (uint32_t number = first; number < end; ++number) {
        const uint32_t entry = word(number - 1);
        const uint32_t width = entry >> 26 & 0xF;
        const int column = static_cast<int>(entry & 0x1FF);
        if (width == 0 || column == kNoColumn) continue;

        const SensorArray* array = record.main.pixelOf(column) ? &record.main : &record.auxiliary;
        if (record.flexId != kFlexWithoutArrayIds) {
            array = builder.arrayOf(word(kChannelWords[entry >> 21 & 3]) & kArrayIdMask);
        }
        if (!array) return palFail(PAL_STATUS_INVALID_PARAMETER);
        if (!builder.add(*array, column, width)) break;
    }
    if (!reader.ok()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return builder.finish();
}

std::optional<int> columnStepOf(PelmoSequenceOp::Kind kind) {
    switch (kind) {
        using enum PelmoSequenceOp::Kind;
        case kRepeat: return 0;
        case kStepUp: return 1;
        case kStepUpTwo: return 2;
        case kStepDown: return -1;
        case kStepDownTwo: return -2;
        default: return std::nullopt;
    }
}

Result<IrLineLayout> layoutFromProgram(const FlexParamRecord& record, ByteView program, uint32_t bitDepth) {
    using Kind = PelmoSequenceOp::Kind;
    constexpr uint32_t kMuteFlag = 0x40;

    if (bitDepth == 0 || bitDepth > kWidestSample) return palFail(PAL_STATUS_INVALID_PARAMETER);
    LayoutBuilder builder(record);
    const SensorArray* array = &record.main;  // null while muted
    int column = kNoColumn;
    const auto emit = [&] { return !array || column == kNoColumn || builder.add(*array, column, bitDepth); };

    while (!program.empty()) {
        PAL_TRY_ASSIGN(const PelmoSequenceOp op, scsPelmoDecodeSequenceOp(program));
        program = program.subspan(op.raw.size());
        if (op.kind == Kind::kEnd) break;

        bool valid = true;
        if (op.kind == Kind::kSelectArray) {
            const bool muted = op.value & kMuteFlag;
            array = muted ? nullptr : builder.arrayOf(op.value & kArrayIdMask);
            valid = muted || array;
        } else if (op.kind == Kind::kSetColumn) {
            column = static_cast<int>(op.value);
            valid = emit();
        } else if (const auto step = columnStepOf(op.kind)) {
            for (uint32_t i = 0; i <= op.value && column != kNoColumn && valid; ++i) {
                column += *step;
                valid = emit();
            }
        }
        if (!valid) return palFail(PAL_STATUS_INVALID_PARAMETER);
    }
    return builder.finish();
}

// Samples of up to 15 bits from a little-endian bit stream, which goes on with zeros.
class BitReader {
public:
    explicit BitReader(ByteView data) : data_(data) {}

    // Left-aligned in a byte.
    uint8_t sample(uint32_t width) {
        for (; held_ < width; held_ += 8, ++used_) bits_ |= (used_ < data_.size() ? data_[used_] : 0u) << held_;
        const uint32_t value = bits_ & ((1u << width) - 1);
        bits_ >>= width;
        held_ -= width;
        return static_cast<uint8_t>(value << 8 >> width);
    }

    ByteView rest() const { return data_.subspan(std::min(used_, data_.size())); }

private:
    ByteView data_;
    size_t used_ = 0;
    uint32_t bits_ = 0;
    uint32_t held_ = 0;
};

}  // namespace

Result<IrLineLayout> irLayoutBuild(const FlexParamRecord& record, const SensorRegisters& registers, uint32_t bitDepth) {
    if (record.selector == DecodingSelector::kSequenceProgram)
        return layoutFromProgram(record, registers.view, bitDepth);
    return layoutFromRegisterBlock(record, registers.block);
}

size_t irDecodedLineSize(const FlexParamRecord& record) {
    return std::max<size_t>(record.lineSize, kLineHeaderSize + record.sampleCount());
}

bool irDecodeLine(ByteView raw, ByteSpan line, const IrLineLayout& layout, DecodeOptions options) {
    if (raw.size() < kLineHeaderSize || line.size() < kLineHeaderSize + layout.entries.size()) return false;

    uint32_t depth = layout.bitsPerPixel;
    const uint32_t ownDepth = LineHeader::parse(raw).bitsPerPixel;
    if (!options.useLayoutDepth && ownDepth != 0 && ownDepth < depth) depth = ownDepth;
    const bool compress = options.compressedRange && depth == 4;

    storeBytes(line, 0, raw.first(kLineHeaderSize));
    const ByteSpan samples = line.subspan(kLineHeaderSize);
    BitReader reader(raw.subspan(kLineHeaderSize));
    for (const auto [position, width] : layout.entries) {
        const uint8_t value = reader.sample(depth != 0 ? depth : width);
        samples[position] = compress ? value / 2 + 64 : value;
    }

    const ByteSpan room = samples.subspan(layout.entries.size());
    storeBytes(room, 0, reader.rest().first(std::min(reader.rest().size(), room.size())));
    return true;
}

}  // namespace ksr
