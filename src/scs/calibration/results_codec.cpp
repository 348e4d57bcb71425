#include "scs/calibration/results_codec.h"

#include "pal/tag_value.h"

namespace ksr {
namespace {

constexpr uint32_t kCalOutcomeTag = 8;
constexpr uint16_t kCalRecordIsDefault = 0x1;
constexpr uint16_t kCalRecordIsOverridden = 0x2;
constexpr std::array kCalRecordSets{&CalGroupRecord::chosen, &CalGroupRecord::defaults, &CalGroupRecord::overridden};

constexpr int kCompactGroupShift = 5;

// Part of a packed word.
struct PackedField {
    int shift;
    uint32_t mask;

    uint32_t put(uint32_t number) const { return (number & mask) << shift; }
    uint32_t of(uint32_t word) const { return word >> shift & mask; }
};
constexpr PackedField kPackedStatus{0, 0x1F};
constexpr PackedField kPackedIsDefault{5, 1};
constexpr PackedField kPackedAttempts{8, 3};
constexpr PackedField kPackedValue{12, 0xFF};
constexpr PackedField kPackedCf2{20, 0xF};
constexpr PackedField kPackedCf1{24, 0xF};
constexpr PackedField kPackedWoeGain{20, 0xFF};
constexpr PackedField kPackedWoeState{28, 0xF};
constexpr std::pair<CalCommDetFlag, PackedField> kPackedCommDetFlags[] = {
    {kCalInvertImage, {10, 1}}, {kCalCfAdjusted, {11, 1}}, {kCalCf2HalfStep, {28, 1}}, {kCalCf1HalfStep, {29, 1}}};

uint32_t calResultsTagOfGroup(CalGroup group) { return static_cast<uint32_t>(group) + 1; }

void writeCalValues(ByteWriter& out, CalGroup group, const CalValueSet& set) {
    for (const CalValueInfo& info : calValuesOf(group)) {
        info.size == 1 ? out.u8(static_cast<uint8_t>(set[info.value])) : out.u16(set[info.value]);
    }
}

void readCalValues(ByteReader& in, CalGroup group, CalValueSet& set) {
    for (const CalValueInfo& info : calValuesOf(group)) set[info.value] = info.size == 1 ? in.u8() : in.u16();
}

Bytes encodeCalGroup(CalGroup group, const CalGroupRecord& record) {
    ByteWriter out;
    out.u16(record.status).u16(record.attempts);
    out.u16((record.isDefault ? kCalRecordIsDefault : 0) | (record.isOverridden ? kCalRecordIsOverridden : 0)).u16(0);
    for (const auto set : kCalRecordSets) writeCalValues(out, group, record.*set);
    if (group == CalGroup::CommDet) out.u16(record.commDetFlags).u16(record.algorithm).bytes(record.gainTableIndex);
    if (group == CalGroup::Woe) out.u8(record.woeState);
    return out.take();
}

Result<CalGroupRecord> decodeCalGroup(CalGroup group, ByteView bytes) {
    ByteReader in(bytes);
    CalGroupRecord record{.status = in.u16(), .attempts = in.u16()};
    const uint16_t flags = in.u16();
    record.isDefault = flags & kCalRecordIsDefault;
    record.isOverridden = flags & kCalRecordIsOverridden;
    in.skip(2);
    for (const auto set : kCalRecordSets) readCalValues(in, group, record.*set);
    if (group == CalGroup::CommDet) {
        record.commDetFlags = in.u16();
        record.algorithm = in.u16();
        record.gainTableIndex = in.array<2>();
    }
    if (group == CalGroup::Woe) record.woeState = in.u8();
    if (!in.ok() || !in.atEnd()) return palFail(PAL_STATUS_SIZE_MISMATCH);
    return record;
}

// The capacitors go in as they are, which puts Sorvix's step numbers where kPackedCf1 and kPackedCf2 find them.
uint32_t packCommDet(const CalGroupRecord& record) {
    const uint32_t cf1 = record.chosen[CalValue::Cf1];
    uint32_t word = (cf1 << 4 | record.gainTableIndex[0] | record.chosen[CalValue::Cf2]) << kPackedValue.shift;
    for (const auto& [flag, field] : kPackedCommDetFlags) word |= field.put((record.commDetFlags & flag) != 0);
    return word;
}

uint32_t packCalGroup(CalGroup group, const CalGroupRecord& record) {
    const uint32_t head = kPackedStatus.put(record.status) | kPackedIsDefault.put(record.isDefault) |
                          kPackedAttempts.put(record.attempts);
    if (group == CalGroup::CommDet) return head | packCommDet(record);
    const uint32_t word = head | kPackedValue.put(record.chosen[calValuesOf(group).front().value]);
    if (group != CalGroup::Woe) return word;
    return word | kPackedWoeGain.put(record.chosen[CalValue::WoeGain]) | kPackedWoeState.put(record.woeState);
}

void unpackCalGroup(CalResults& results, CalGroup group, uint32_t word) {
    constexpr uint32_t kUnpackedStateBits = 0x7;

    CalGroupRecord& record = calResultsGetGroup(results, group);
    record.status = static_cast<uint16_t>(kPackedStatus.of(word));
    record.attempts = static_cast<uint16_t>(kPackedAttempts.of(word));
    const bool isDefault = kPackedIsDefault.of(word);
    record.isDefault |= isDefault;
    const auto take = [&](CalValue value, PackedField field) {
        calResultsSetValue(results, value, field.of(word),
                           isDefault ? &CalGroupRecord::defaults : &CalGroupRecord::chosen);
    };

    if (group == CalGroup::CommDet) {
        take(CalValue::Cf1, kPackedCf1);
        take(CalValue::Cf2, kPackedCf2);
        record.gainTableIndex.fill(static_cast<uint8_t>(kPackedValue.of(word)));
        record.algorithm = 0;
        for (const auto& [flag, field] : kPackedCommDetFlags) record.commDetFlags |= field.of(word) ? flag : 0;
    } else if (group == CalGroup::Woe) {
        take(CalValue::WoeThreshold, kPackedValue);
        take(CalValue::WoeGain, kPackedWoeGain);
        record.woeState = static_cast<uint8_t>(kPackedWoeState.of(word) & kUnpackedStateBits);
    } else {
        for (const CalValueInfo& info : calValuesOf(group)) take(info.value, kPackedValue);
    }
}

}  // namespace

Bytes calResultsGetBlob(const CalResults& results) {
    TagValContainer container;
    for (const CalGroup group : kCalGroups) {
        if (!results[group]) continue;
        const Bytes record = encodeCalGroup(group, *results[group]);
        palTolerate(palTagValSetBlobDataProperty(container, calResultsTagOfGroup(group), record));
    }
    if (results.outcome) palTolerate(palTagValSetDwordProperty(container, kCalOutcomeTag, *results.outcome));
    return copyOf(palTagValGetContainerDataAsBlob(container));
}

PalStatus calResultsSetBlob(CalResults& results, ByteView blob) {
    TagValContainer container;
    if (!blob.empty()) PAL_TRY(palTagValSetBlobAsContainerDataByRef(container, blob));

    CalResults merged = results;
    for (const CalGroup group : kCalGroups) {
        if (const TagValEntry* const entry = palTagValFindEntry(container, calResultsTagOfGroup(group))) {
            PAL_TRY_ASSIGN(merged[group], decodeCalGroup(group, entry->data()));
        }
    }
    if (const TagValEntry* const entry = palTagValFindEntry(container, kCalOutcomeTag)) {
        if (entry->data().size() != sizeof(uint32_t)) return palFail(PAL_STATUS_SIZE_MISMATCH);
        merged.outcome = loadU32(entry->data(), 0);
    }
    results = merged;
    return PAL_STATUS_SUCCESS;
}

Result<CalPackedWords> calResultsPack(const CalResults& results) {
    if (!results.outcome) return palFail(PAL_STATUS_TAG_NOT_FOUND);
    CalPackedWords packed{.outcome = *results.outcome};
    for (const CalGroup group : kCalGroups) {
        if (results[group]) packed.words.push_back(packCalGroup(group, *results[group]));
    }
    packed.isDefault = !packed.words.empty() && kPackedIsDefault.of(packed.words.front());
    return packed;
}

PalStatus calResultsUnpack(CalResults& results, const CalPackedWords& packed) {
    results.outcome = packed.outcome;
    for (size_t index = 0; index < packed.words.size(); ++index) {
        if (index == kCalGroups.size()) return palFail(PAL_STATUS_INVALID_PARAMETER);
        unpackCalGroup(results, kCalGroups[index], packed.words[index]);
    }
    return PAL_STATUS_SUCCESS;
}

Bytes calResultsExportCompact(const CalResults& results) {
    ByteWriter out;
    for (const CalGroup group : kCalGroups) {
        if (!results[group]) continue;
        ByteWriter values;
        writeCalValues(values, group, results[group]->inUse());
        out.u8(static_cast<uint8_t>(static_cast<size_t>(group) << kCompactGroupShift | values.size()));
        out.bytes(values.written());
    }
    return out.take();
}

PalStatus calResultsImportCompact(CalResults& results, ByteView compact) {
    for (ByteReader in(compact); !in.atEnd();) {
        const uint8_t head = in.u8();
        const size_t index = head >> kCompactGroupShift;
        if (index >= kCalGroups.size()) return palFail(PAL_STATUS_INVALID_PARAMETER);

        ByteReader values(in.bytes(head % (1 << kCompactGroupShift)));
        CalValueSet chosen;
        readCalValues(values, kCalGroups[index], chosen);
        if (!values.ok() || !values.atEnd()) return palFail(PAL_STATUS_INVALID_PARAMETER);
        calResultsGetGroup(results, kCalGroups[index]).chosen = chosen;
    }
    return PAL_STATUS_SUCCESS;
}

}  // namespace ksr
