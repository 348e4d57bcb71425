#include "dss/locator.h"

#include "pal/fss_file.h"
#include "pal/text.h"

namespace ksr {
namespace {

constexpr size_t kShortestLocator = 4;

std::optional<DssLocator::Kind> kindOf(std::string_view text) {
    if (text.starts_with("file:")) return DssLocator::Kind::HostFile;
    if (text.starts_with("sensor:")) return DssLocator::Kind::Sensor;
    return std::nullopt;
}

}  // namespace

bool DssLocator::namesSamePlace(const DssLocator& other) const { return palStrIEquals(text, other.text); }

Result<DssLocator> dssLocatorParse(std::string_view text) {
    if (text.size() < kShortestLocator) return palFail(PAL_STATUS_INVALID_PARAMETER);
    PAL_TRY_ASSIGN(const std::string_view rest, palLocatorRest(text));
    if (rest.empty()) return palFail(PAL_STATUS_BAD_LOCATOR);
    const std::optional<DssLocator::Kind> kind = kindOf(text);
    if (!kind) return palFail(DSS_STATUS_NO_VOLUME);
    return DssLocator{*kind, std::string(text), std::string(rest)};
}

Result<std::string> dssLocatorFromName(std::string_view text) {
    if (kindOf(text)) return std::string(text);
    std::string locator = "sensor://" + std::string(text);
    if (locator.size() >= kDssLocatorCapacity) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return locator;
}

}  // namespace ksr
