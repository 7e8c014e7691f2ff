#pragma once
// The GStreamer set-up shared by the plugin's test programs.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace tarn::test {

// Set once by the environment below, before any test runs.
inline bool g_pluginFound = false;

// The plugin comes from the build tree through GST_PLUGIN_PATH, into a
// registry of this process's own: test processes running side by side would
// otherwise write one registry file at once, and a torn one leaves the plugin
// out.

struct GstreamerEnvironment : ::testing::Environment {
    std::string registry =
        (std::filesystem::temp_directory_path() / ("tarn-gst-registry-" + std::to_string(::getpid()) + ".bin"))
            .string();
    void SetUp() override {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "not run under ThreadSanitizer: GStreamer and GLib are not built with it, so every frame "
                        "handed through their pads, pools and appsink looks like a race, and the instrumented "
                        "pipelines run too slowly";
#elif defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "not run under AddressSanitizer: GLib keeps 48 KiB past gst_deinit() that LeakSanitizer "
                        "reports as leaked, with no caller it can name";
#endif
        g_setenv("GST_REGISTRY", registry.c_str(), TRUE);
        // Scanned in this process: a sanitizer build's plugin loads only where
        // the sanitizer's runtime came first, which GStreamer's scanner lacks.
        g_setenv("GST_REGISTRY_FORK", "no", TRUE);
        gst_init(nullptr, nullptr);
        g_pluginFound = gst_registry_check_feature_version(gst_registry_get(), "tarnsrc", 1, 0, 0);
    }
    void TearDown() override {
        gst_deinit();
        std::remove(registry.c_str());
    }
};

}  // namespace tarn::test
