#include "client/sensor_work.h"

#include "client/api_work_item.h"
#include "client/capture.h"

namespace ksr {
namespace {

class SensorOpen final : public ApiWorkItem {
public:
    SensorOpen(SensorPtr sensor, Completion<SensorPtr> done)
        : ApiWorkItem(KsrWorkType::SensorOpen, sensor->system()), sensor_(std::move(sensor)), done_(std::move(done)) {}

    void run() override {
        if (runState() == WorkItemRunState::Waiting) return;
        await();
        switch (step_) {
            case Step::OpenScsSensor: return openScsSensor();
            case Step::OpenImageClient: return openImageClient();
            case Step::OpenSession: return openSession();
            case Step::Publish: return publish();
        }
    }

private:
    enum class Step { OpenScsSensor, OpenImageClient, OpenSession, Publish };

    void openScsSensor() {
        scsSensorOpenEx(*sensor_->client->scsClient, sensor_->deviceName, then([this](Result<ScsSensorPtr> opened) {
            // To the application, a device that waits for a restart is not there.
            if (opened.status() == KSR_STATUS_SENSOR_FAILED) return fail(PAL_STATUS_SENSOR_NOT_FOUND);
            if (!opened.ok()) return fail(opened.status());
            sensor_->scs = *opened;
            step_ = Step::OpenImageClient;
        }));
    }

    void openImageClient() {
        idsClientOpen(*system_.ids, then([this](Result<ImageDataClientPtr> opened) {
            if (!opened.ok()) return fail(opened.status());
            sensor_->imageClient = *opened;
            step_ = Step::OpenSession;
        }));
    }

    void openSession() {
        idsSessionOpen(*sensor_->imageClient, sensor_->scs, then([this](Result<ImageSessionPtr> opened) {
            if (!opened.ok()) return fail(opened.status());
            sensor_->session = *opened;
            setUpSession(**opened);
            step_ = Step::Publish;
        }));
    }

    void setUpSession(ImageSession& session) {
        palTolerate(idsSessionAddListener(session, [weak = std::weak_ptr(sensor_)](const ImageDataEvent& event) {
            if (const SensorPtr sensor = weak.lock()) ksrOnImageDataEvent(*sensor, event);
        }));
        idsSessionSetBufferSize(session, sensor_->client->parameter(KSR_PARAM_CAPTURE_BUFFER_SIZE));
        idsSessionSetBufferCount(session, sensor_->client->parameter(KSR_PARAM_CAPTURE_BUFFER_COUNT));
    }

    void publish() {
        if (const Result<KsrHandle> handle = ksrSafeAddObject(sensor_); !handle.ok()) return fail(handle.status());
        if (!sensor_->client->sensors.add(sensor_)) return fail(KSR_STATUS_CLIENT_CLOSING);
        finish();
        done_(sensor_);
    }

    void fail(PalStatus status) {
        if (sensor_->scs) palTolerate(ksrSensorCloseAsync(sensor_));
        finish();
        done_(palFail(status));
    }

    const SensorPtr sensor_;
    const Completion<SensorPtr> done_;
    Step step_ = Step::OpenScsSensor;
};

class SensorClose final : public ApiWorkItem {
public:
    SensorClose(SensorPtr sensor, Completion<> done)
        : ApiWorkItem(KsrWorkType::SensorClose, sensor->system()), sensor_(std::move(sensor)), done_(std::move(done)) {}

    void run() override {
        if (runState() == WorkItemRunState::Waiting) return;
        await();
        switch (step_) {
            case Step::CloseSession: return closeSession();
            case Step::CloseImageClient: return closeImageClient();
            case Step::CloseScsSensor: return closeScsSensor();
        }
    }

private:
    enum class Step { CloseSession, CloseImageClient, CloseScsSensor };

    // An open that failed may lack what these two close, and neither can fail the close.
    void closeSession() {
        const auto next = then([this](PalStatus) { step_ = Step::CloseImageClient; });
        sensor_->session ? idsSessionClose(sensor_->session, next) : next(PAL_STATUS_SUCCESS);
    }

    void closeImageClient() {
        const auto next = then([this](PalStatus) { step_ = Step::CloseScsSensor; });
        sensor_->imageClient ? idsClientClose(sensor_->imageClient, next) : next(PAL_STATUS_SUCCESS);
    }

    void closeScsSensor() {
        scsSensorClose(*sensor_->scs, then([this](PalStatus status) {
            end(status == PAL_STATUS_SUCCESS ? status : palFail(KSR_STATUS_SENSOR_CLOSE_FAILED));
        }));
    }

    void end(PalStatus status) {
        sensor_->listeners.silenceAll();
        ksrSafeRemoveObject(*sensor_);
        sensor_->client->sensors.remove(*sensor_);
        finish();
        if (done_) done_(status);
    }

    const SensorPtr sensor_;
    const Completion<> done_;
    Step step_ = Step::CloseSession;
};

}  // namespace

WorkItemPtr ksrWorkSensorOpen(SensorPtr sensor, Completion<SensorPtr> done) {
    return std::make_shared<SensorOpen>(std::move(sensor), std::move(done));
}

WorkItemPtr ksrWorkSensorClose(SensorPtr sensor, Completion<> done) {
    return std::make_shared<SensorClose>(std::move(sensor), std::move(done));
}

}  // namespace ksr
