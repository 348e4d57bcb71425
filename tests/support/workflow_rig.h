// An application around the workflows: a sensor of any profile, an open application storage, and a person who swipes
// whenever the progress callback asks. Link ksr_sim_firmware, ksr_sim_host and ksr_api.
#pragma once

#include <functional>
#include <map>

#include "pal/settings.h"
#include "sim/fingers/finger.h"
#include "tests/support/owned_sensor.h"

namespace ksr::test {

// Each is grown once.
inline const sim::Finger& fingerNumbered(uint32_t number) {
    // Map nodes stay put when others are added, so a reference handed out earlier remains good
    // while more fingers are grown.
    static std::map<uint32_t, sim::Finger> fingers;
    // The finger is built only when its number is new: asking for 3 twice gives the same object.
    return fingers.try_emplace(number, number).first->second;
}

// A caller's record that points into the text.
struct Lent : KsrBuffer {
    // Only a pointer and a length are kept, so the text must outlive the record. A temporary
    // string passed as an argument lives until the call is over, which is long enough.
    Lent(std::string_view text) : Lent(viewOf(text)) {}
    Lent(const char* text) : Lent(std::string_view(text)) {}
    Lent(const std::string& text) : Lent(std::string_view(text)) {}
    Lent(ByteView bytes) : KsrBuffer{static_cast<uint32_t>(bytes.size()), const_cast<uint8_t*>(bytes.data())} {}

    // The entry points at the same bytes, so it too is good only as long as the text.
    KsrExPayloadEntry asEntry(uint32_t key) const { return {key, length, data}; }
};

// Copies by length, so zero bytes inside are kept and a length of 0 gives an empty string.
inline std::string bufferText(KsrBuffer buffer) { return {buffer.data, buffer.data + buffer.length}; }

// Releases what the library allocated.
inline std::string takeText(KsrBuffer buffer) {
    // The copy has to come first, since the bytes are gone after the release.
    std::string text = bufferText(buffer);
    ::ksrBufferFree(buffer.data);
    return text;
}

class WorkflowRig : public OwnedSensorRig {
public:
    static constexpr uint32_t kKey = 7;  // of the payload entry

    struct Seen {
        uint32_t finger = 0;
        std::string user;
        std::string payload;

        bool operator==(const Seen&) const = default;
    };

    // The LED setting is written while the base's argument is worked out, so it is in place before
    // the base constructor runs.
    explicit WorkflowRig(std::string_view profile = "sorvix-430", const char* application = "app")
        : OwnedSensorRig(withoutLeds(profile)) {
        useDatabase("file://users.db", application);
    }

    // A second call overwrites both handles and closes neither, so a test that still needs the
    // earlier storage saves its handle first.
    void useDatabase(const std::string& locator, const char* application = "app") {
        ASSERT_OK(::ksrDatabaseOpenA(library.client, locator.c_str(), &database));
        ASSERT_OK(::ksrDatabaseCreateAppStorage(database, application, 0, &storage));
    }

    // Without a payload the list of entries is empty.
    PalStatus enrol(Lent user, uint32_t skin, Lent payload = "secret", uint32_t finger = 1) {
        begin(skin);
        const KsrExPayloadEntry entry = payload.asEntry(kKey);
        // The comparison serves as the entry count: "secret" gives 1 and "" gives 0.
        return ::ksrExEnrollUser(sensor, engine, storage, &user, payload.length != 0, &entry, finger, hear, this);
    }

    PalStatus verify(Lent user, uint32_t skin, uint32_t key = kKey) {
        begin(skin);
        return ::ksrExVerifyUser(sensor, engine, storage, &user, key, hear, this);
    }

    PalStatus identify(uint32_t skin) {
        begin(skin);
        return ::ksrExIdentifyUser(sensor, engine, storage, kKey, hear, this);
    }

    std::vector<std::string> users() {
        KsrBuffer* list = nullptr;
        uint32_t count = 0;
        EXPECT_OK(::ksrExGetEnrolledUserList(sensor, storage, &list, &count));
        std::vector<std::string> ids;
        // Each id is an allocation of its own, released here while the array that lists them still
        // stands; the array goes last.
        for (const KsrBuffer& id : std::span(list, count)) ids.push_back(takeText(id));
        ::ksrBufferFree(list);
        return ids;
    }

    // The impression number runs on across calls, so a second swipe of the same skin is a new
    // impression, not a repeat.
    void swipe(const sim::Motion& motion = {}) {
        device->queueSwipe({fingerNumbered(skin_).impression(++impressions_), motion});
    }

    KsrHandle database = 0;
    KsrHandle storage = 0;
    uint32_t engine = KSR_MATCHER_M1;
    // What happens at the call's first, second... request for a swipe.
    std::function<void(int)> onRequest = [this](int) { swipe(); };

    // What the callback heard during the last call.
    std::vector<uint32_t> heard;
    std::vector<KsrExProgress> progress;
    // The status of the latest event. begin() does not reset it, so a call that raises no event
    // leaves the earlier value.
    PalStatus lastStatus = PAL_STATUS_SUCCESS;
    std::optional<Seen> match;
    int requests = 0;

private:
    // The LEDs cost a tenth of a second each time.
    static std::string_view withoutLeds(std::string_view profile) {
        EXPECT_OK(palRegWriteDword(R"(SOFTWARE\Kestrune\LED)", "enableLEDFeature", 0));
        return profile;
    }

    // Has to run before the library call, because the callbacks during that call swipe skin_ and
    // fill what is cleared here.
    void begin(uint32_t skin) {
        skin_ = skin;
        heard.clear();
        progress.clear();
        match.reset();
        requests = 0;
    }

    void note(const KsrExMatchRecord& record) {
        match = {record.finger, bufferText(record.userId), bufferText(record.payload)};
    }

    static void KSR_CALL hear(PalStatus status, void* context, const KsrEvent* event) {
        auto& self = *static_cast<WorkflowRig*>(context);
        EXPECT_EQ(status, event->status);
        self.heard.push_back(event->id);
        self.lastStatus = status;
        // Requests for a swipe are answered before the check for data, so they need not carry any.
        if (event->id == KSR_EX_EVENT_ENROLL_SWIPE || event->id == KSR_EX_EVENT_MATCH_SWIPE) {
            self.onRequest(++self.requests);
        }
        if (!event->data) return;
        if (event->id == KSR_EX_EVENT_ENROLL_PROGRESS)
            self.progress.push_back(*static_cast<KsrExProgress*>(event->data));
        if (event->id == KSR_EX_EVENT_VERIFY_DONE) self.note(*static_cast<KsrExMatchRecord*>(event->data));
        // Only the first record of the list is kept.
        if (event->id == KSR_EX_EVENT_IDENTIFY_DONE) self.note(*static_cast<KsrExMatchList*>(event->data)->records);
    }

    uint32_t skin_ = 0;
    uint32_t impressions_ = 0;
};

}  // namespace ksr::test
