// Serialised tag-value containers. Whatever was parsed must serialise to the bytes that it came from.
#include "fuzz/fuzzer.h"
#include "pal/tag_value.h"

namespace ksr::fuzz {

std::vector<Bytes> seeds() {
    TagValContainer container;
    palTagValSetDwordProperty(container, 1, 0x11223344);
    palTagValSetBlobDataProperty(container, kLastTag, viewOf("some bytes"));
    palTagValSetBlobDataProperty(container, 1, {});
    return {copyOf(palTagValGetContainerDataAsBlob(container))};
}

void run(ByteView input) {
    for (const auto parse : {palTagValSetBlobAsContainerData, palTagValSetBlobAsContainerDataByRef}) {
        TagValContainer container;
        const bool whole = parse(container, input) == PAL_STATUS_SUCCESS;
        require(whole == (!input.empty() && container.totalSize() == input.size()));
        require(sameBytes(palTagValGetContainerDataAsBlob(container), slice(input, 0, container.totalSize())));
        if (container.entries.empty()) continue;
        const TagValEntry& first = container.entries.front();
        require(palTagValGetDwordProperty(container, first.tag).ok() == (first.data().size() <= 4));
    }
}

}  // namespace ksr::fuzz
