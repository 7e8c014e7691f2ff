// tarndeviceprovider against the simulated cameras: the devices with their
// serials, the sources they make, and the arrivals and removals a device
// monitor sees on a replug, in this process and in gst-device-monitor-1.0.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "gst_environment.h"
#include "simulator.h"
#include "support/child_process.h"
#include "support/sim_options.h"

namespace {

using namespace std::chrono_literals;
using tarn::test::g_pluginFound;

// Tests the tarndeviceprovider element against simulated cameras whose directory each test
// publishes through QN_CAMERA_DIR before it lists devices. The helpers read device properties,
// list the provider's devices as serial-to-in-use pairs, and drain a device monitor's bus into
// single changes or sorted batches of changes. The tests check the listed serials and caps, a
// source made from a device that delivers frames and marks only its own camera in use, and the
// added, removed and changed messages after unplug and replug. The last test runs
// gst-device-monitor-1.0 as a child process and reads its output.
std::string stringProperty(GstDevice* device, const char* name) {
    GstStructure* properties = gst_device_get_properties(device);
    const char* value = properties ? gst_structure_get_string(properties, name) : nullptr;
    std::string text = value ? value : "";
    if (properties) gst_structure_free(properties);
    return text;
}

// Unlike stringProperty, this assumes the device has properties. A missing key leaves the result
// FALSE.
bool inUse(GstDevice* device) {
    GstStructure* properties = gst_device_get_properties(device);
    gboolean used = FALSE;
    gst_structure_get_boolean(properties, "device.in-use", &used);
    gst_structure_free(properties);
    return used;
}

// The provider's devices by serial (references dropped).
std::map<std::string, bool> listed(GstDeviceProvider* provider) {
    // A map keyed by serial: two devices with the same serial collapse into one entry, and the
    // last one listed wins.
    std::map<std::string, bool> serials;
    GList* devices = gst_device_provider_get_devices(provider);
    for (GList* d = devices; d; d = d->next) {
        auto* device = GST_DEVICE(d->data);
        EXPECT_TRUE(gst_device_has_classes(device, "Video/Source"));
        serials[stringProperty(device, "device.serial")] = inUse(device);
    }
    // The list holds one reference per device. Those references are dropped here, so no device
    // pointer may outlive this call.
    g_list_free_full(devices, gst_object_unref);
    return serials;
}

struct DeviceProvider : ::testing::Test {
    // The simulator is optional so that each test chooses its own slots through serve, after the
    // fixture is built.
    std::optional<tarn::sim::Simulator> sim;
    GstDeviceProvider* provider = nullptr;
    // Must run before the provider lists devices, because the provider finds the cameras through
    // QN_CAMERA_DIR.
    void serve(std::vector<tarn::sim::SlotConfig> slots) {
        sim.emplace(tarn::test::simSlots(std::move(slots)));
        ::setenv("QN_CAMERA_DIR", sim->dir().c_str(), 1);
    }
    void SetUp() override {
        // g_pluginFound is set by GstreamerEnvironment before any test runs. If the plugin was not
        // found, every test stops here.
        ASSERT_TRUE(g_pluginFound) << "tarn plugin not found; GST_PLUGIN_PATH=" << (g_getenv("GST_PLUGIN_PATH") ?: "");
        provider = gst_device_provider_factory_get_by_name("tarndeviceprovider");
        ASSERT_TRUE(provider);
    }
    void TearDown() override {
        if (provider) gst_object_unref(provider);
        ::unsetenv("QN_CAMERA_DIR");
    }
};

TEST_F(DeviceProvider, ListsTheCamerasWhoseSourcesOpenThemBySerial) {
    serve({{.slot = 0, .serial = "CAM-A"}, {.slot = 2, .serial = "CAM-B"}});
    EXPECT_EQ(listed(provider), (std::map<std::string, bool>{{"CAM-A", false}, {"CAM-B", false}}));

    // cameraB is borrowed from this list and stays valid only until the list is freed below, after
    // the element has been created.
    GList* devices = gst_device_provider_get_devices(provider);
    GstDevice* cameraB = nullptr;
    for (GList* d = devices; d; d = d->next)
        if (stringProperty(GST_DEVICE(d->data), "device.serial") == "CAM-B") cameraB = GST_DEVICE(d->data);
    ASSERT_TRUE(cameraB);
    gchar* name = gst_device_get_display_name(cameraB);
    EXPECT_NE(std::string(name).find("CAM-B"), std::string::npos) << name;
    g_free(name);
    GstCaps* caps = gst_device_get_caps(cameraB);
    // The caps are compared by intersection, so the device only has to offer BGR at 640x480, not
    // only that format.
    GstCaps* bgr = gst_caps_from_string("video/x-raw,format=BGR,width=640,height=480");
    EXPECT_TRUE(gst_caps_can_intersect(caps, bgr));
    gst_caps_unref(bgr);
    gst_caps_unref(caps);

    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* source = gst_device_create_element(cameraB, "src");
    // The list is freed only after gst_device_create_element, because cameraB points into it.
    g_list_free_full(devices, gst_object_unref);
    ASSERT_TRUE(source);
    gchar* serial = nullptr;
    g_object_get(source, "serial", &serial, nullptr);
    EXPECT_STREQ(serial, "CAM-B");
    g_free(serial);
    // With TRUE, the bin gets ghost pads for its unlinked pads, so the source can link to the bin.
    // The caps string asks the source for 64x48.
    GstElement* filter =
        gst_parse_bin_from_description("video/x-raw,width=64,height=48 ! appsink name=out", TRUE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, filter, nullptr);
    ASSERT_TRUE(gst_element_link(source, filter));
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(filter), "out");
    // Returns null if no sample arrives within 10 s.
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
    EXPECT_TRUE(sample) << "no picture from the device's source";
    if (sample) gst_sample_unref(sample);
    gst_object_unref(sink);
    // The source holds the camera it was made for, and only that one.
    EXPECT_EQ(listed(provider), (std::map<std::string, bool>{{"CAM-A", false}, {"CAM-B", true}}));
    // The pipeline is set to NULL before the last reference is dropped, so the source releases the
    // camera.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

// The next device message of a monitor's bus about a tarn camera.
std::optional<std::pair<GstMessageType, std::string>> nextChange(GstBus* bus, std::chrono::seconds within) {
    const auto types = GstMessageType(GST_MESSAGE_DEVICE_ADDED | GST_MESSAGE_DEVICE_REMOVED);
    // The loop ends when a pop times out and returns null. With 0 s it returns at once, which lets
    // a caller drain messages already queued.
    while (GstMessage* m = gst_bus_timed_pop_filtered(bus, GstClockTime(within.count()) * GST_SECOND, types)) {
        GstDevice* device = nullptr;
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_DEVICE_ADDED)
            gst_message_parse_device_added(m, &device);
        else
            gst_message_parse_device_removed(m, &device);
        const std::string api = stringProperty(device, "device.api");
        const std::string serial = stringProperty(device, "device.serial");
        const GstMessageType type = GST_MESSAGE_TYPE(m);
        gst_object_unref(device);
        gst_message_unref(m);
        // Devices from other providers are skipped, and the loop waits for the next message.
        if (api == "tarn") return std::make_pair(type, serial);
    }
    return std::nullopt;
}

TEST_F(DeviceProvider, AMonitorSeesUnplugAndReplug) {
    ASSERT_TRUE(gst_device_provider_can_monitor(provider));
    serve({{.slot = 0, .serial = "GST-HOT"}, {.slot = 1, .serial = "GST-STAYS"}});
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    GstBus* bus = gst_device_monitor_get_bus(monitor);
    ASSERT_TRUE(gst_device_monitor_start(monitor));

    std::vector<std::string> present;
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* d = devices; d; d = d->next)
        if (stringProperty(GST_DEVICE(d->data), "device.api") == "tarn")
            present.push_back(stringProperty(GST_DEVICE(d->data), "device.serial"));
    g_list_free_full(devices, gst_object_unref);
    std::sort(present.begin(), present.end());
    EXPECT_EQ(present, (std::vector<std::string>{"GST-HOT", "GST-STAYS"}));
    // Without this drain, the additions sent when the monitor started would be taken as the first
    // cycle's messages.
    while (nextChange(bus, 0s)) {}  // the start's own additions

    // The events should come within 2 s; a loaded machine gets more.
    for (int cycle = 0; cycle < 3; ++cycle) {
        // Labels any failure with its cycle, so a failure on the second or third replug can be
        // told from one on the first.
        SCOPED_TRACE(cycle);
        sim->unplug(0);
        EXPECT_EQ(nextChange(bus, 10s), std::make_pair(GST_MESSAGE_DEVICE_REMOVED, std::string("GST-HOT")));
        sim->replug(0);
        EXPECT_EQ(nextChange(bus, 10s), std::make_pair(GST_MESSAGE_DEVICE_ADDED, std::string("GST-HOT")));
    }
    // Waits one more second and expects no further tarn message after the three cycles.
    EXPECT_FALSE(nextChange(bus, 1s)) << "a change nobody made";
    gst_device_monitor_stop(monitor);
    gst_object_unref(bus);
    gst_object_unref(monitor);
}

// What the monitor's bus says about tarn cameras within a time, as
// (message, serial, ordinal, in use), sorted: the order of one event's
// messages is not fixed. Stops at count messages.
using Change = std::tuple<GstMessageType, std::string, unsigned, bool>;
// The bus is popped in 100 ms slices so the deadline is checked even when no message comes. A
// message from another provider does not count towards count.
std::vector<Change> changes(GstBus* bus, size_t count, std::chrono::seconds within) {
    std::vector<Change> seen;
    const auto types =
        GstMessageType(GST_MESSAGE_DEVICE_ADDED | GST_MESSAGE_DEVICE_REMOVED | GST_MESSAGE_DEVICE_CHANGED);
    const auto end = std::chrono::steady_clock::now() + within;
    while (seen.size() < count && std::chrono::steady_clock::now() < end) {
        GstMessage* m = gst_bus_timed_pop_filtered(bus, 100 * GST_MSECOND, types);
        if (!m) continue;
        GstDevice* device = nullptr;
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_DEVICE_ADDED)
            gst_message_parse_device_added(m, &device);
        else if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_DEVICE_REMOVED)
            gst_message_parse_device_removed(m, &device);
        else
            gst_message_parse_device_changed(m, &device, nullptr);
        GstStructure* properties = gst_device_get_properties(device);
        unsigned ordinal = 0;
        // The ordinal stays 0 if the property is missing, so an expected ordinal of 0 does not
        // prove the property was sent.
        gst_structure_get_uint(properties, "device.ordinal", &ordinal);
        gst_structure_free(properties);
        if (stringProperty(device, "device.api") == "tarn")
            seen.emplace_back(GST_MESSAGE_TYPE(m), stringProperty(device, "device.serial"), ordinal, inUse(device));
        gst_object_unref(device);
        gst_message_unref(m);
    }
    // Sorting makes the result independent of message order, so the expected vectors in the tests
    // are written in sorted order.
    std::sort(seen.begin(), seen.end());
    return seen;
}

TEST_F(DeviceProvider, AMonitorFollowsOrdinalAndInUseAtTheNextEvent) {
    serve({{.slot = 0, .serial = "GST-FIRST"}, {.slot = 1, .serial = "GST-HELD"}});
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    GstBus* bus = gst_device_monitor_get_bus(monitor);
    ASSERT_TRUE(gst_device_monitor_start(monitor));
    // This test does not drain the bus, so the two additions sent at start are the first changes
    // read. The cameras are numbered 0 and 1 in slot order.
    EXPECT_EQ(changes(bus, 2, 10s), (std::vector<Change>{{GST_MESSAGE_DEVICE_ADDED, "GST-FIRST", 0, false},
                                                         {GST_MESSAGE_DEVICE_ADDED, "GST-HELD", 1, false}}));

    GstElement* pipeline =
        gst_parse_launch("tarnsrc serial=GST-HELD ! video/x-raw,width=64,height=48 ! fakesink", nullptr);
    ASSERT_TRUE(pipeline);
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    // Waits for the state change to complete, so GST-HELD is held before slot 0 is unplugged.
    ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
    // Opening a camera sends no event: the held camera shows once the first goes.
    sim->unplug(0);
    // Once GST-FIRST is removed, the held camera moves to ordinal 0, and the change message
    // carries its in-use flag as true.
    EXPECT_EQ(changes(bus, 2, 10s), (std::vector<Change>{{GST_MESSAGE_DEVICE_REMOVED, "GST-FIRST", 0, false},
                                                         {GST_MESSAGE_DEVICE_CHANGED, "GST-HELD", 0, true}}));
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    sim->replug(0);
    // The pipeline was stopped before the replug, so the change shows GST-HELD back at ordinal 1
    // and no longer in use.
    EXPECT_EQ(changes(bus, 2, 10s), (std::vector<Change>{{GST_MESSAGE_DEVICE_ADDED, "GST-FIRST", 0, false},
                                                         {GST_MESSAGE_DEVICE_CHANGED, "GST-HELD", 1, false}}));
    EXPECT_EQ(changes(bus, 1, 1s), std::vector<Change>{}) << "a change nobody made";
    gst_device_monitor_stop(monitor);
    gst_object_unref(bus);
    gst_object_unref(monitor);
}

TEST_F(DeviceProvider, GstDeviceMonitorProgramFollowsAReplug) {
    ASSERT_TRUE(gst_device_provider_can_monitor(provider));
    const char* program = "/usr/bin/gst-device-monitor-1.0";
    // The test runs only where the command-line monitor is installed, and it fails here with the
    // name of the package it needs.
    ASSERT_EQ(::access(program, X_OK), 0) << program << " missing (gstreamer1.0-plugins-base-apps)";
    serve({{.slot = 0, .serial = "GST-CLI"}});
    tarn::test::Child monitor({program, "-f", "Video/Source"});
    ASSERT_TRUE(monitor.started());
    // Waits for a line holding text after a line holding heading.
    auto expect = [&](const std::string& heading, const std::string& text) {
        // Each check has 20 s. A line that holds both the heading and the text counts only as the
        // heading, so the text must come on a later line.
        const auto end = std::chrono::steady_clock::now() + 20s;
        bool headed = false;
        while (std::chrono::steady_clock::now() < end) {
            const std::string line = monitor.line(1000);
            if (line.find(heading) != std::string::npos)
                headed = true;
            else if (headed && line.find(text) != std::string::npos)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(expect("Device found", "GST-CLI"));
    sim->unplug(0);
    // Each check consumes the child's output, so this match must come after the first found block,
    // and the next one after this removal.
    EXPECT_TRUE(expect("Device removed", "GST-CLI"));
    sim->replug(0);
    EXPECT_TRUE(expect("Device found", "GST-CLI"));
}

}  // namespace

// Registering the environment runs gst_init before any test and gst_deinit after all tests.
// googletest takes ownership of the environment object.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new tarn::test::GstreamerEnvironment);
    return RUN_ALL_TESTS();
}
