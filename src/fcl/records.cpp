#include "fcl/records.h"

namespace ksr {
namespace {

enum class Form {
    Blob,
    Words,
    Number,
    Sensor,
    Timing,
    ImagerParams,
    CalibrationWords,
    Block,
    Rows,
    SensorData,
    Fields
};

struct Layout {
    FclItemKind kind;
    Form form;
    uint32_t type;
    uint32_t companion = 0;
};

using enum FclItemKind;

constexpr Layout kLayouts[] = {
    {Sensor, Form::Sensor, 7, 29},
    {Identification, Form::Blob, 2},
    {Blob3, Form::Blob, 3},
    {RegisterBlock, Form::Words, 9},
    {GetPrintParams, Form::Blob, 10},
    {RegisterView, Form::Words, 11},
    {Timing, Form::Timing, 12},
    {SwipeDirection, Form::Number, 20},
    {ImagerParams, Form::ImagerParams, 28},
    {Fields10, Form::Fields, 21},
    {PackedCalibration, Form::CalibrationWords, 26, 27},
    {PreparedBlock, Form::Block, 13},
    {Block13, Form::Block, 14},
    {Block14, Form::Block, 15},
    {Block15, Form::Block, 16},
    {Block16, Form::Block, 17},
    {Block17, Form::Block, 18},
    {BaselineRows, Form::Rows, 22, 23},
    {PreparedRows, Form::Rows, 24, 25},
    {Block20, Form::Block, 19},
    {SensorData, Form::SensorData, 8},
    {Fields22, Form::Fields, 30},
    {Fields23, Form::Fields, 31},
    {Fields24, Form::Fields, 32},
    {Fields25, Form::Fields, 50},
    {Calibration, Form::Blob, 33},
    {BaselineVariance, Form::Number, 34},
    {StoredLength, Form::Number, 35},
};

constexpr size_t kSensorSize = 44;
constexpr size_t kSensorCompanionSize = 16;
constexpr size_t kCalibrationHeadSize = 16;

const Layout* layoutOfType(uint32_t type) {
    const auto found = std::ranges::find_if(kLayouts, [&](const Layout& layout) {
        return layout.type == type || (layout.companion != 0 && layout.companion == type);
    });
    return found == std::end(kLayouts) ? nullptr : found;
}

// The fields of these items mean nothing to this library, which only checks that they are all there.
PalStatus checkFields(FclItemKind kind, ByteView payload) {
    ByteReader in(payload);
    const auto skipWithTail = [&](size_t tailSizeAt) {
        const uint32_t tailSize = in.skip(tailSizeAt).u32();
        in.skip(sizeof(uint32_t)).skip(tailSize);
    };
    switch (kind) {
        case Fields10: return payload.size() == 29 || payload.size() == 33 ? PAL_STATUS_SUCCESS : FCL_STATUS_MISFIT;
        case Fields22: skipWithTail(167); break;
        case Fields23: skipWithTail(158); break;
        case Fields24: in.skip(4); break;
        default: in.skip(10);
    }
    return in.ok() ? PAL_STATUS_SUCCESS : FCL_STATUS_TOO_SHORT;
}

// Writes an item's value into the payloads of its records. False when the layout cannot hold it.
struct Encoder {
    const Layout& layout;
    ByteWriter main = {};
    ByteWriter companion = {};
    uint32_t companionCount = 1;

    bool operator()(const FclRecord&) { return false; }

    bool operator()(const Bytes& bytes) {
        main.bytes(bytes);
        if (layout.form == Form::Fields) return checkFields(layout.kind, bytes) == PAL_STATUS_SUCCESS;
        return !bytes.empty() && (layout.form == Form::Blob || (layout.form == Form::Words && bytes.size() % 4 == 0));
    }

    bool operator()(uint32_t number) {
        main.u32(number);
        return layout.form == Form::Number;
    }

    bool operator()(const FclSensor& sensor) {
        const ScsFirmwareVersion& version = sensor.version;
        main.u32(sensor.time).u32(sensor.flexId).u32(sensor.sensorType).u32(sensor.vendorId).u32(sensor.productId);
        main.u32(version.firstWord).u32(version.build).u8(version.major).u8(version.minor).u8(version.romFlag);
        // The file has the patch level before the flags, the other way round from the sensor's reply.
        main.u8(version.firmwareType).u8(version.byte12).u8(version.releaseFlag).u8(version.patchLevel);
        main.u8(version.flags).bytes(version.identity).u8(version.securityMode).u8(version.ownerKeyFlags);
        companion.u8(version.byte35).u16(version.word32).padTo(kSensorCompanionSize);
        return layout.form == Form::Sensor;
    }

    bool operator()(const FclTiming& timing) {
        main.u32(timing.lineTime).u32(timing.swipeSpeed).u16(timing.soClock);
        return layout.form == Form::Timing;
    }

    bool operator()(const FclImagerParams& params) {
        main.u32(params[0]).u32(params[1]);
        return layout.form == Form::ImagerParams;
    }

    bool operator()(const FclCalibrationWords& packed) {
        main.u32(packed.isDefault).u32(packed.outcome).padTo(kCalibrationHeadSize);
        for (const auto& word : packed.words) companion.u32(word.index).u32(word.value);
        companionCount = static_cast<uint32_t>(packed.words.size());
        return layout.form == Form::CalibrationWords;
    }

    bool operator()(const FclRows& rows) {
        layout.form == Form::Block ? main.u16(rows.length).u16(rows.count) : main.u16(rows.count).u16(rows.length);
        main.bytes(rows.data);
        companion.u32(rows.filled);
        const bool whole = rows.data.size() == size_t{rows.count} * rows.length;
        return whole && (layout.form == Form::Block || layout.form == Form::Rows);
    }

    bool operator()(const FclSensorData& lines) {
        if (lines.lineSize == 0) return false;
        main.u32(0).u16(static_cast<uint16_t>(lines.data.size() / lines.lineSize));
        main.u16(lines.lineSize).u16(lines.bitDepth).bytes(lines.data);
        return layout.form == Form::SensorData;
    }
};

// The records of a pair by their role, whichever came first.
struct Pair {
    const FclRecord* main;
    const FclRecord* companion;
    bool reversed;
};

// A short main record that comes first is taken to end in zeros, and so is a missing companion.
Result<FclSensor> decodeSensor(const Pair& pair) {
    if (pair.companion && pair.companion->payload.size() < kSensorCompanionSize) return palFail(FCL_STATUS_TOO_SHORT);
    if (!pair.main) return palFail(FCL_STATUS_MISFIT);
    if (pair.reversed && pair.main->payload.size() < kSensorSize) return palFail(FCL_STATUS_TOO_SHORT);

    Bytes whole = pair.main->payload;
    whole.resize(kSensorSize);
    ByteReader in(whole);
    ByteReader more(pair.companion ? ByteView(pair.companion->payload) : ByteView());
    FclSensor sensor{in.u32(), in.u32(), in.u32(), in.u32(), in.u32()};
    sensor.version = scsParseFirmwareVersion(in.rest()).value();
    std::swap(sensor.version.flags, sensor.version.patchLevel);
    sensor.version.byte35 = more.u8();
    sensor.version.word32 = more.u16();
    return sensor;
}

Result<FclCalibrationWords> decodeCalibrationWords(const Pair& pair) {
    if (!pair.main || !pair.companion) return palFail(FCL_STATUS_MALFORMED);
    ByteReader words(pair.companion->payload);
    if (pair.companion->count > words.remaining() / 8) return palFail(FCL_STATUS_TOO_SHORT);
    if (pair.main->payload.size() < kCalibrationHeadSize) {
        return palFail(pair.reversed ? FCL_STATUS_MALFORMED : FCL_STATUS_TOO_SHORT);
    }
    FclCalibrationWords packed{loadU32(pair.main->payload, 0), loadU32(pair.main->payload, 4)};
    while (packed.words.size() < pair.companion->count) packed.words.push_back({words.u32(), words.u32()});
    return packed;
}

Result<FclRows> decodeRows(const Pair& pair, Form form) {
    if (!pair.main) return palFail(FCL_STATUS_MALFORMED);
    ByteReader in(pair.main->payload);
    FclRows rows{in.u16(), in.u16()};
    if (form == Form::Block) std::swap(rows.count, rows.length);
    rows.data = copyOf(in.bytes(size_t{rows.count} * rows.length));
    if (pair.companion) {
        ByteReader flag(pair.companion->payload);
        rows.filled = flag.u32() != 0;
        if (!flag.ok()) in.fail();
    }
    if (!in.ok()) return palFail(pair.reversed ? FCL_STATUS_MALFORMED : FCL_STATUS_TOO_SHORT);
    return rows;
}

template <class Value>
Result<FclItem> itemOf(FclItemKind kind, Result<Value> value) {
    PAL_TRY(value);
    return FclItem{kind, *std::move(value)};
}

Result<FclItem> decodeSingle(const Layout& layout, ByteView payload) {
    ByteReader in(payload);
    FclItem item{layout.kind};
    switch (layout.form) {
        case Form::Words: item.value = copyOf(payload.first(payload.size() / 4 * 4)); break;
        case Form::Number: item.value = in.u32(); break;
        case Form::Timing: item.value = FclTiming{in.u32(), in.u32(), in.u16()}; break;
        case Form::ImagerParams: item.value = FclImagerParams{in.u32(), in.u32()}; break;
        case Form::SensorData:
            in.skip(FclSensorData::kLineCountAt + sizeof(uint16_t));  // the record's length says more than that count
            item.value = FclSensorData{in.u16(), in.u16(), copyOf(in.rest())};
            break;
        case Form::Fields: PAL_TRY(checkFields(layout.kind, payload)); [[fallthrough]];
        default: item.value = copyOf(payload);
    }
    if (!in.ok()) return palFail(FCL_STATUS_TOO_SHORT);
    return item;
}

}  // namespace

Result<std::vector<FclRecord>> fclItemEncode(const FclItem& item) {
    if (const auto* const record = std::get_if<FclRecord>(&item.value); record && item.kind == Unknown) {
        return std::vector{*record};
    }
    const auto layout = std::ranges::find(kLayouts, item.kind, &Layout::kind);
    if (layout == std::end(kLayouts)) return palFail(PAL_STATUS_INVALID_PARAMETER);
    Encoder encoder{*layout};
    if (!std::visit(encoder, item.value)) return palFail(PAL_STATUS_INVALID_PARAMETER);

    std::vector<FclRecord> records{{layout->type, 1, encoder.main.take()}};
    if (layout->companion != 0)
        records.push_back({layout->companion, encoder.companionCount, encoder.companion.take()});
    return records;
}

std::optional<uint32_t> fclCompanionType(uint32_t type) {
    const Layout* const layout = layoutOfType(type);
    if (!layout || layout->companion == 0) return std::nullopt;
    return type == layout->type ? layout->companion : layout->type;
}

Result<FclItem> fclItemDecode(const FclRecord& record, const FclRecord* companion) {
    const Layout* const layout = layoutOfType(record.type);
    if (!layout) return FclItem{Unknown, record};
    const Pair pair = record.type == layout->type ? Pair{&record, companion, false} : Pair{companion, &record, true};
    switch (layout->form) {
        case Form::Sensor: return itemOf(layout->kind, decodeSensor(pair));
        case Form::CalibrationWords: return itemOf(layout->kind, decodeCalibrationWords(pair));
        case Form::Block:
        case Form::Rows: return itemOf(layout->kind, decodeRows(pair, layout->form));
        default: return decodeSingle(*layout, record.payload);
    }
}

}  // namespace ksr
