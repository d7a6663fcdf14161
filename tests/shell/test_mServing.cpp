#include "mServing.h"

#include <gtest/gtest.h>

// The camera is gone from its first failed grab (told once, then once a
// minute) until a grab works again; other steps' failures say nothing of it.
TEST(CameraOutage, GoneFromTheFirstFailedGrabUntilOneWorks)
{
    const CycleEvent grabFailed{CycleStep::Grab, true, QStringLiteral("no frame")};
    const CycleEvent grabWorks{CycleStep::Grab, false, QString()};
    const CycleEvent jpegFailed{CycleStep::Jpeg, true, QStringLiteral("disk full")};
    cCameraOutage outage;
    outage.Note({jpegFailed}, 100);
    EXPECT_EQ(outage.Since(), std::nullopt);
    outage.Note({grabFailed}, 200);
    outage.Note({}, 230);
    outage.Note({grabFailed, jpegFailed}, 260);
    EXPECT_EQ(outage.Since(), 200);
    outage.Note({grabWorks}, 300);
    EXPECT_EQ(outage.Since(), std::nullopt);
    outage.CannotStart(400);
    outage.CannotStart(500);
    EXPECT_EQ(outage.Since(), 400);
}

// A pipeline may carry a camera's address with its password: only its first element is told.
TEST(CameraOutage, APipelineIsToldByItsFirstElementOnly)
{
    const QString id = QStringLiteral("gst:  rtspsrc location=rtsp://admin:secret@10.0.0.9/ ! decodebin");
    EXPECT_EQ(FaceFactsOf(0, id, cCameraOutage()).sCameraId, "gst:rtspsrc");
    EXPECT_EQ(FaceFactsOf(0, QStringLiteral("/dev/video0"), cCameraOutage()).sCameraId, "/dev/video0");
}
