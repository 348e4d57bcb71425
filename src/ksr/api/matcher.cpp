#include "ksr/matcher.h"

#include "ksr/api/exported.h"
#include "mss/matcher.h"

using namespace ksr;

PalStatus ksrMatcherOpen(KsrHandle clientHandle, uint32_t type, KsrHandle* handle) {
    return exported([&] {
        PAL_TRY_ASSIGN(const ClientPtr client, ksrUsableClient(clientHandle));
        if (!handle) return palFail(PAL_STATUS_NOT_INITIALIZED);
        PAL_TRY_ASSIGN(const MatcherPtr matcher, mssOpen(client, type));
        *handle = matcher->handle();
        return *handle != 0 ? PAL_STATUS_SUCCESS : palFail(KSR_STATUS_CLIENT_CLOSING);
    });
}

PalStatus ksrMatcherClose(KsrHandle handle) {
    return exported([&] { return mssClose(ksrSafeGetMatcher(handle)); });
}

PalStatus ksrMatcherCheckImageQuality(KsrHandle handle, KsrHandle image, uint32_t* verdict) {
    return exported([&] {
        PAL_TRY_ASSIGN(const MatcherPtr matcher, mssUsableMatcher(handle));
        if (!verdict) return palFail(PAL_STATUS_NULL_ARGUMENT);
        PAL_TRY_ASSIGN(const bool usable, mssCheckImage(matcher, ksrSafeGetImage(image)));
        *verdict = usable ? 0 : 1;
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus ksrMatcherAddImageToTemplate(KsrHandle handle, KsrHandle image, uint32_t* statusWord,
                                       KsrHandle* templateHandle) {
    return exported([&] {
        PAL_TRY_ASSIGN(const MatcherPtr matcher, mssUsableMatcher(handle));
        if (!statusWord) return palFail(PAL_STATUS_NULL_ARGUMENT);
        if (!templateHandle) return palFail(PAL_STATUS_NOT_INITIALIZED);

        Enrolment enrolment{ksrSafeGetTemplate(*templateHandle), static_cast<PalStatus>(*statusWord)};
        const PalStatus status = mssAddImageToTemplate(matcher, ksrSafeGetImage(image), enrolment);
        const bool goesOn = status == PAL_STATUS_SUCCESS || status == KSR_STATUS_IMAGE_REJECTED;
        if (goesOn && enrolment.record) {
            // A record that the engine filled in place keeps the handle that it has.
            PAL_TRY_ASSIGN(*templateHandle, ksrSafeAddObject(enrolment.record));
        }
        *statusWord = enrolment.statusWord;
        return status;
    });
}

PalStatus ksrMatcherMatchImageToTemplates(KsrHandle handle, KsrHandle imageHandle, const KsrHandle* templates,
                                          uint32_t count, uint32_t mode, KsrHandle* results) {
    return exported([&] {
        PAL_TRY_ASSIGN(const MatcherPtr matcher, mssUsableMatcher(handle));
        if (count == 0 || (mode != KSR_SEARCH_BEST_MATCH && mode != KSR_SEARCH_FIRST_MATCH))
            return palFail(PAL_STATUS_INVALID_PARAMETER);
        if (!results) return palFail(PAL_STATUS_NULL_ARGUMENT);
        const ImagePtr image = ksrSafeGetImage(imageHandle);
        if (!image) return palFail(PAL_STATUS_INVALID_HANDLE);
        if (!templates) return palFail(PAL_STATUS_NULL_ARGUMENT);

        std::vector<TemplatePtr> records(count);
        std::transform(templates, templates + count, records.begin(), ksrSafeGetTemplate);
        PAL_TRY_ASSIGN(const MatchResultRecord result,
                       mssIdentify(matcher, image, std::move(records), static_cast<SearchMode>(mode)));
        PAL_TRY_ASSIGN(*results, ksrSafeAddObject(std::make_shared<MatchResults>(result)));
        return PAL_STATUS_SUCCESS;
    });
}

uint32_t ksrMatchResultsGetStatus(KsrHandle results) {
    return exportedField(ksrSafeGetMatchResults(results), &MatchResultRecord::matched);
}

uint32_t ksrMatchResultsGetIndex(KsrHandle results) {
    return exportedField(ksrSafeGetMatchResults(results), &MatchResultRecord::index);
}

uint32_t ksrMatchResultsGetScore(KsrHandle results) {
    return exportedField(ksrSafeGetMatchResults(results), &MatchResultRecord::score);
}

uint32_t ksrMatchResultsGetFinger(KsrHandle results) {
    return exportedField(ksrSafeGetMatchResults(results), &MatchResultRecord::finger);
}

uint32_t ksrMatchResultsGetEnrollUpdate(KsrHandle results) {
    return exportedField(ksrSafeGetMatchResults(results), &MatchResultRecord::enrollUpdate);
}

uint32_t ksrMatchResultsGetUserID(KsrHandle results) {
    return exportedField(ksrSafeGetMatchResults(results), &MatchResultRecord::userId);
}

PalStatus ksrMatchResultsFree(KsrHandle results) {
    return exported([&] {
        const auto record = ksrSafeGetMatchResults(results);
        if (!record) return palFail(PAL_STATUS_INVALID_HANDLE);
        ksrSafeRemoveObject(*record);
        return PAL_STATUS_SUCCESS;
    });
}
