// The C boundary: an exception thrown inside an engine callback that C code called never unwinds
// through the C frames; the C caller sees the failure value and the engine raises the failure at
// its next safe point.
#include "core/cp932.h"
#include "core/error_report.h"
#include "core/pump.h"
#include "core/script_restart.h"
#include "ext/c_boundary.h"
#include "ext/dll_cache.h"
#include "graphics/effects.h"
#include "graphics/surface.h"
#include "ext/plugins/test_plugin.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace velmor {
namespace {

struct CBoundary : ::testing::Test {
    test::TempDir dir;
    test::EngineFixture fx{dir.path()};
    Engine& engine = *fx.engine;

    CBoundary() { std::filesystem::copy_file(VELMOR_TEST_PLUGIN, dir.path() / "helper.so"); }

    // The plug-in's C function that calls `callback(context)` and returns what it got plus 1000.
    using CallBack = int (*)(int (*)(void*), void*);
    CallBack c_caller() {
        return reinterpret_cast<CallBack>(dll_function(engine, "helper.dll", "velmor_test_call_back"));
    }
};

// What the callback throws, and what the engine raises for it afterwards.
struct Case {
    const char* name;
    void (*thrower)(Engine&);
    const char* raised_message; // UTF-8; null: the engine's own exception goes on unchanged
};

const Case cases[] = {
    {"script error", [](Engine& e) { report_error(e, SJ("エラー"), SJ("コールバックの失敗")); },
     "コールバックの失敗"},
    {"foreign exception", [](Engine&) { throw std::runtime_error("disk on fire"); },
     "the test's callback failed: disk on fire"},
    {"time bound", [](Engine&) { throw TimeBoundReached("bound"); }, nullptr},
    {"restart", [](Engine&) { throw ScriptRestart{RestartKind::Start}; }, nullptr},
    {"platform failure", [](Engine&) { throw PlatformError("no display"); }, nullptr},
};

// The engine's own exceptions cross the safe point as they were thrown.
bool raised_unchanged(Engine& engine, const char* name) {
    try {
        raise_boundary_failure(engine);
    } catch (const TimeBoundReached&) {
        return std::string_view(name) == "time bound";
    } catch (const ScriptRestart&) {
        return std::string_view(name) == "restart";
    } catch (const PlatformError&) {
        return std::string_view(name) == "platform failure";
    } catch (...) {
    }
    return false;
}

TEST_F(CBoundary, AnExceptionBecomesTheFailureValueAndIsRaisedAtTheSafePoint) {
    CallBack call = c_caller();
    ASSERT_NE(call, nullptr);
    for (const auto& c : cases) {
        struct Context {
            Engine* engine;
            const Case* c;
        } context{&engine, &c};
        auto callback = [](void* p) -> int {
            auto* ctx = static_cast<Context*>(p);
            return call_for_c(ctx->engine->boundary, "the test's callback", -1, [&] {
                ctx->c->thrower(*ctx->engine);
                return 5;
            });
        };
        EXPECT_EQ(call(callback, &context), 999) << c.name << ": the C caller went on with the failure value";
        ASSERT_TRUE(engine.boundary.pending()) << c.name;
        if (c.raised_message) {
            try {
                raise_boundary_failure(engine);
                ADD_FAILURE() << c.name << ": nothing raised";
            } catch (const ScriptError& e) {
                EXPECT_EQ(cp932_to_utf8(e.message), c.raised_message) << c.name;
            }
        } else {
            EXPECT_TRUE(raised_unchanged(engine, c.name)) << c.name;
        }
        EXPECT_FALSE(engine.boundary.pending()) << c.name << ": raised once";
        EXPECT_NO_THROW(raise_boundary_failure(engine));
    }
    // A callback that does not fail hands its value to C and leaves nothing behind.
    auto fine = [](void* p) -> int {
        return call_for_c(static_cast<Engine*>(p)->boundary, "the test's callback", -1, [] { return 5; });
    };
    EXPECT_EQ(call(fine, &engine), 1005);
    EXPECT_FALSE(engine.boundary.pending());
}

TEST_F(CBoundary, TheFirstFailureIsKeptFromAnyThread) {
    std::thread other(
        [&] { call_for_c(engine.boundary, "the audio output", [] { throw std::runtime_error("first"); }); });
    other.join();
    call_for_c(engine.boundary, "the test's callback", [] { throw std::runtime_error("second"); });
    try {
        raise_boundary_failure(engine);
        ADD_FAILURE() << "nothing raised";
    } catch (const ScriptError& e) {
        EXPECT_EQ(cp932_to_utf8(e.message), "the audio output failed: first")
            << "later failures are its consequences";
    }
}

TEST(CBoundaryEffect, TheHeadlessBoundInsideAnEffectPluginReturnsThroughThePlugin) {
    test::TempDir dir;
    std::filesystem::copy_file(VELMOR_TEST_PLUGIN, dir.path() / "fx.so");
    PlatformOptions o;
    o.headless = true;
    o.timeout_ms = 100;
    auto platform = make_platform(o);
    Engine e(*platform, Paths{dir.path(), dir.path(), dir.path()});
    e.script.screen_width = 64;
    e.script.screen_height = 48;
    create_screen_surfaces(e);
    graphics_load_defaults(e);
    // The plug-in sleeps 5 s on the engine clock: the bound is reached inside its sleep callback.
    EXPECT_THROW(run_transition(e, 99, 5000, "fx.dll/x", std::nullopt), TimeBoundReached);
    auto get = reinterpret_cast<EffectCall* (*)()>(dll_function(e, "fx.dll", "velmor_test_effect_call"));
    ASSERT_NE(get, nullptr);
    EXPECT_EQ(get()->calls, 1);
    EXPECT_GE(get()->waited, 1u << 30)
        << "after the failure the plug-in's clock leapt ahead, ending its loop";
    EXPECT_FALSE(e.boundary.pending()) << "raised when the plug-in returned";
}

TEST(CBoundaryAudio, AFailingPullIsKeptAndTheDeviceFallsSilent) {
    PlatformOptions o;
    o.headless = true;
    auto platform = make_platform(o);
    BoundaryFailures failures;
    int pulls = 0;
    ASSERT_TRUE(platform->open_audio(
        1000,
        [&](int16_t*, int) {
            ++pulls;
            throw std::runtime_error("decoder broke");
        },
        failures));
    platform->sleep_ms(50);
    platform->sleep_ms(50);
    EXPECT_EQ(pulls, 1) << "no pull after the failure";
    ASSERT_TRUE(failures.pending());
    const char* where = nullptr;
    EXPECT_NE(failures.take(&where), nullptr);
    EXPECT_STREQ(where, "the audio output");
}

TEST_F(CBoundary, TheMessagePumpsAreSafePoints) {
    call_for_c(engine.boundary, "the audio output", [] { throw std::runtime_error("device lost"); });
    try {
        pump_once(engine);
        ADD_FAILURE() << "the pump did not raise the kept failure";
    } catch (const ScriptError& e) {
        EXPECT_EQ(cp932_to_utf8(e.message), "the audio output failed: device lost");
    }
}

} // namespace
} // namespace velmor
