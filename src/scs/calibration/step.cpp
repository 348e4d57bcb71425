#include "scs/calibration/step.h"

#include "flex/record_stream.h"
#include "scs/calibration/registers.h"

namespace ksr {
namespace {

constexpr size_t kGainRowSize = 16;
constexpr uint16_t kSorvixPassedRecords[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 15, 16, 18, 19, 20, 0x8000};
constexpr uint16_t kPelmoPassedRecords[] = {0, 2, 16, 17, 21, 26, 32, 33, 35, 37, 41};

// Fills `table` from a payload of whole rows.
template <class Row, class Read>
PalStatus readCalTable(std::vector<Row>& table, ByteView payload, size_t rowSize, Read&& read) {
    if (payload.size() % rowSize != 0) return palFail(PAL_STATUS_INVALID_PARAMETER);
    table.clear();
    for (ByteReader rows(payload); !rows.atEnd();) table.push_back(read(ByteReader(rows.bytes(rowSize))));
    return PAL_STATUS_SUCCESS;
}

PalStatus readCalRanges(CalStep& step, ByteView payload, size_t firstColumn) {
    return readCalTable(step.ranges, payload, 4,
                        [&](ByteReader in) { return CalColumns{in.u16() - firstColumn, in.u16() - firstColumn}; });
}

PalStatus readCalSweep(CalStep& step, ByteView payload) {
    PAL_TRY_ASSIGN(step.sweep, CalSweep::parse(payload));
    return PAL_STATUS_SUCCESS;
}

PalStatus takeSorvixCalRecord(CalStep& step, const ScsRecord& record) {
    switch (ScsScriptRecord{record.kind}) {
        case ScsScriptRecord::Sweep: return readCalSweep(step, record.payload);
        case ScsScriptRecord::ColumnRanges: return readCalRanges(step, record.payload, 0);
        case ScsScriptRecord::GainTable:
            return readCalTable(step.gainTable, record.payload, kGainRowSize,
                                [](ByteReader in) { return in.array<kCalAmplifierCount>(); });
        case ScsScriptRecord::FrameLength:
            if (record.payload.size() < sizeof(uint16_t)) return PAL_STATUS_INVALID_PARAMETER;
            step.frameLength = loadU16(record.payload, 0);
            return PAL_STATUS_SUCCESS;
        default:
            return std::ranges::count(kSorvixPassedRecords, record.kind) ? PAL_STATUS_SUCCESS
                                                                         : PAL_STATUS_INVALID_PARAMETER;
    }
}

PalStatus takePelmoCalRecord(CalStep& step, const ScsRecord& record) {
    const auto word = [](ByteReader in) { return in.u32(); };
    switch (ScsScriptRecord{record.kind}) {
        case ScsScriptRecord::Sweep: return readCalSweep(step, record.payload);
        case ScsScriptRecord::ColumnRanges: return readCalRanges(step, record.payload, 1);
        case ScsScriptRecord::Cf1Table: return readCalTable(step.cf1Table, record.payload, sizeof(uint32_t), word);
        case ScsScriptRecord::Cf2Table: return readCalTable(step.cf2Table, record.payload, sizeof(uint32_t), word);
        default: return std::ranges::count(kPelmoPassedRecords, record.kind) ? PAL_STATUS_SUCCESS : kCalUnknownRecord;
    }
}

Result<CalStep> parseCalEntry(const CalEntry& entry, ByteView script, PalStatus (*take)(CalStep&, const ScsRecord&)) {
    SensorConfigSet config{entry.config, copyOf(script)};
    config.params.bitDepth = 8;
    config.params.imagerWords = {};
    CalStep step{entry, std::make_shared<SensorConfigSet>(std::move(config))};

    PalStatus taken = PAL_STATUS_SUCCESS;
    const PalStatus walked = scsRecordStreamForEach(entry.records, [&](const ScsRecord& record) {
        taken = take(step, record);
        return taken != PAL_STATUS_SUCCESS;
    });
    if (walked != PAL_STATUS_SUCCESS) return palFail(PAL_STATUS_INVALID_PARAMETER);
    PAL_TRY(taken);
    return step;
}

// A Sorvix sensor is not sent the column ranges that come before its script.
ByteView withoutLeadingRanges(ByteView records) {
    for (;;) {
        ByteReader in(records);
        if (ScsScriptRecord{in.u16()} != ScsScriptRecord::ColumnRanges) return records;
        records = in.skip(in.u16()).rest();
    }
}

}  // namespace

Result<CalStep> scsSorvixCalParseEntry(const CalEntry& entry) {
    return parseCalEntry(entry, withoutLeadingRanges(entry.records), takeSorvixCalRecord);
}

Result<CalStep> scsPelmoCalParseEntry(const CalEntry& entry) {
    return parseCalEntry(entry, entry.records, takePelmoCalRecord);
}

PalStatus scsCalCheckRanges(const CalStep& step, size_t pixels) {
    if (step.ranges.empty() || step.ranges.back().last < step.ranges.front().first) return palFail(kCalEmptyRange);
    for (const CalColumns& range : step.ranges) {
        if (range.last < range.first) return palFail(kCalEmptyRange);
        if (range.last >= pixels) return palFail(kCalBrokenLines);
    }
    return PAL_STATUS_SUCCESS;
}

}  // namespace ksr
