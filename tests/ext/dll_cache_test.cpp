// The library cache: where libraries are found, what is refused, and that slots are kept.
#include "archive/archive_settings.h"
#include "archive/resource_lookup.h"
#include "core/atomic_file.h"
#include "core/engine.h"
#include "ext/dll_cache.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

// Gives each test its own game folder and an engine on top of it. `dir` must be declared before
// `fx`, which is built from its path and, being destroyed first, never outlives the folder.
struct DllCacheTest : ::testing::Test {
    test::TempDir dir;
    test::EngineFixture fx{dir.path()};
    Engine& engine = *fx.engine;

    void install(const std::string& name) {
        std::filesystem::create_directories((dir.path() / name).parent_path());
        std::filesystem::copy_file(VELMOR_TEST_PLUGIN, dir.path() / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // Returns 42 when the library loads and has the function. A refused library and a missing
    // function both give -1, so tests that expect -1 must rule out the other cause themselves.
    int answer(std::string_view path) {
        auto f = reinterpret_cast<int (*)()>(dll_function(engine, path, "velmor_test_answer"));
        return f ? f() : -1;
    }
};

TEST_F(DllCacheTest, FindsLibrariesInsideTheGameFolder) {
    install("Plugins/Helper.so");
    install("direct.so");
    EXPECT_EQ(answer("plugins\\helper.dll"), 42) << "x.dll is found as x.so, ignoring case";
    EXPECT_EQ(answer("direct.so"), 42);
    EXPECT_EQ(dll_function(engine, "direct.so", "no_such_function"), nullptr);
    // Keys are compared byte for byte: another spelling takes another slot.
    EXPECT_EQ(answer("PLUGINS/HELPER.DLL"), 42);
    // The three slots are the backslash spelling, `direct.so` and the upper-case spelling. The
    // failed function lookup in `direct.so` reused that library's slot.
    EXPECT_EQ(engine.dll_cache.slots.size(), 3u);
}

TEST_F(DllCacheTest, RefusesWhatCannotOrMustNotLoad) {
    test::TempDir outside;
    std::filesystem::copy_file(VELMOR_TEST_PLUGIN, outside.path() / "evil.so");
    // This file is a loadable plug-in, so both its relative and its absolute path can only be
    // refused for lying outside the game folder.
    auto escape = std::filesystem::relative(outside.path() / "evil.so", dir.path()).string();
    dir.write("windows.dll", "MZ\x90\x00 a Windows library");
    dir.write("fake.so", "not an ELF file");
    const std::string cases[] = {
        "missing.dll",
        "windows.dll", // no windows.so beside it
        "fake.dll",    escape, (outside.path() / "evil.so").string(), "",
    };
    for (const auto& path : cases) EXPECT_EQ(answer(path), -1) << path;
}

TEST_F(DllCacheTest, AFailedPathKeepsFailing) {
    EXPECT_EQ(answer("late.dll"), -1);
    install("late.so");
    EXPECT_EQ(answer("late.dll"), -1) << "no second attempt in the same run";
    // A new engine starts with an empty cache, so the same path is looked up afresh and now
    // succeeds.
    test::EngineFixture next_run(dir.path());
    EXPECT_NE(dll_function(*next_run.engine, "late.dll", "velmor_test_answer"), nullptr);
}

TEST_F(DllCacheTest, HoldsAtMost256Libraries) {
    install("good.so");
    // Failed lookups take slots too: `missing0.dll` onwards fill the cache, and `good.dll` is then
    // refused although its file exists.
    for (size_t i = 0; i < DllCache::capacity; ++i)
        dll_function(engine, "missing" + std::to_string(i) + ".dll", "f");
    EXPECT_EQ(answer("good.dll"), -1);
    EXPECT_EQ(engine.dll_cache.slots.size(), DllCache::capacity);
}

TEST_F(DllCacheTest, ExtractionPluginsWriteIntoTheTemporaryFolder) {
    test::TempDir temp;
    engine.paths.temp_dir = temp.path();
    install("spi/unpack.so");
    dir.write("Packs/Data.pak", "hello from the plug-in");
    // The first entry lacks its archive and the second its plug-in; neither may stop the search
    // from reaching the third.
    add_extraction_plugin(engine, "packs\\missing.pak|spi\\unpack.dll");
    add_extraction_plugin(engine, "packs\\data.pak|missing.dll");
    add_extraction_plugin(engine, "packs\\data.pak|spi\\unpack.dll");
    auto copy = expand_resource(engine, "text/hello.txt");
    ASSERT_TRUE(copy);
    // The plug-in matches on the base name and writes `hello.txt` directly into the temporary
    // folder, so the `text/` part is gone from the copy's path.
    EXPECT_EQ(*copy, temp.path() / "hello.txt");
    std::string bytes;
    ASSERT_TRUE(read_whole_file(*copy, bytes));
    EXPECT_EQ(bytes, "hello from the plug-in");
    EXPECT_FALSE(expand_resource(engine, "other.txt"));
}

} // namespace
} // namespace velmor
