// Images and templates for the workflows that take no swipes.
#pragma once

#include "core/image.h"
#include "mss/template_record.h"
#include "tests/support/workflow_rig.h"

namespace ksr::test {

using Seen = WorkflowRig::Seen;
using Names = std::vector<std::string>;

// A picture of the skin that no sensor made.
inline ImagePtr pictureOfSkin(uint32_t skin, uint32_t impression) {
    const sim::Picture picture = fingerNumbered(skin).impression(impression, 200, 340);
    // The height goes before the width here.
    return *ksrImageObjectCreate(picture.pixels, picture.height, picture.width, 0);
}

// The handles last until the library stops.
inline KsrHandle imageOfSkin(uint32_t skin, uint32_t impression) {
    return *ksrSafeAddObject(pictureOfSkin(skin, impression));
}

// Offers one and the same image until the matcher reports the template complete, at most four
// times, so a matcher that is never satisfied cannot hang the test.
inline KsrHandle templateOfSkin(WorkflowRig& rig, uint32_t skin, uint32_t finger = 1) {
    KsrHandle matcher = 0;
    KsrHandle made = 0;
    // The engine is read at this moment: a test that wants another kind of template sets
    // rig.engine before it calls.
    EXPECT_OK(::ksrMatcherOpen(rig.library.client, rig.engine, &matcher));
    const KsrHandle image = imageOfSkin(skin, 1);
    uint32_t word = 0;
    for (int offer = 0; offer < 4 && word != KSR_STATUS_TEMPLATE_COMPLETE; ++offer) {
        EXPECT_OK(::ksrMatcherAddImageToTemplate(matcher, image, &word, &made));
    }
    EXPECT_OK(::ksrMatcherClose(matcher));
    EXPECT_OK(::ksrTemplateSetFinger(made, finger));
    return made;
}

inline PalStatus storeTemplate(WorkflowRig& rig, Lent user, KsrHandle made, Lent payload = "secret") {
    const KsrExPayloadEntry entry = payload.asEntry(WorkflowRig::kKey);
    // An empty payload is told by a null entry, while the argument before it stays 1.
    return ::ksrExEnrollTemplate(rig.sensor, rig.storage, &user, 1, payload.length ? &entry : nullptr, made);
}

inline Result<Seen> identifyImage(WorkflowRig& rig, const ImagePtr& image, uint32_t key = WorkflowRig::kKey) {
    KsrExMatchList list{};
    PAL_TRY_ASSIGN(const KsrHandle handle, ksrSafeAddObject(image));
    // A failure returns here, before anything reads the list.
    PAL_TRY(::ksrExIdentifyImage(rig.sensor, rig.engine, rig.storage, handle, key, &list));
    EXPECT_EQ(list.count, 1u);
    // The record's fields are copied, and its two buffers released, before the array that holds
    // the record is released.
    const Seen seen{list.records->finger, takeText(list.records->userId), takeText(list.records->payload)};
    ::ksrBufferFree(list.records);
    return seen;
}

inline Result<Seen> identifyImage(WorkflowRig& rig, uint32_t skin, uint32_t key = WorkflowRig::kKey) {
    // Impression 2, where templateOfSkin uses 1, so a match is not between identical pictures.
    return identifyImage(rig, pictureOfSkin(skin, 2), key);
}

}  // namespace ksr::test
