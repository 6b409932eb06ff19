// Started programs: the waiting form of winexec ends on "continue", "end" or the program's exit;
// arguments come from the command line without a shell.
#include "script/data_commands.h"
#include "script/game_with_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>

namespace velmor {
namespace {

using test::run_with_files;

// A macro and not a function, because ASSERT_FALSE returns from the function it stands in, which
// must be the test itself. It ends in a stream, so a caller can append more text with <<.
#define ASSERT_RAN(run) ASSERT_FALSE((run)->failed) << (run)->error_title << ": " << (run)->error_message

// The first flag is the option and the second is whether the player is asked, as in
// ProgramsNeedPermission: here programs are allowed and nobody is asked.
void allow_programs(Engine& e) {
    set_program_permission(e, true, false);
}

// A game whose folder holds a shell script `helper.sh` that runs in that folder; programs are
// allowed as --allow-programs does.
std::unique_ptr<test::GameRun> run_with_helper(const std::string& helper_body, const std::string& body,
                                               const test::FileList& more = {},
                                               const std::function<void(Engine&)>& prepare = allow_programs,
                                               const std::string& input = "") {
    test::FileList files = more;
    // The cd makes the helper's relative file names land in the game folder, where the tests read
    // them back through run->dir.
    files.push_back({"helper.sh", "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n" + helper_body});
    return test::run_game("*define\ngame\n*start\n" + body, input, files, prepare);
}

// The script names Helper.sh while the file is helper.sh, so the lookup must ignore case. The mov
// after winexec proves that the script went on once the helper was gone. The helper also records
// the number of the descriptor it was given, 3, the first after the three standard ones.
TEST(SystemCommands, WaitEndsWhenTheProgramExits) {
    auto run = run_with_helper("echo \"$VELMOR_CONTROL_FD\" > fd.txt\n",
                               "winexec \"Helper.sh\",1 : mov %0,1\nend\n");
    ASSERT_RAN(run);
    EXPECT_EQ(run->num(0), 1);
    EXPECT_EQ(run->dir.read("fd.txt"), "3\n");
}

TEST(SystemCommands, ContinueEndsTheWaitWhileTheProgramRuns) {
    // The helper stops itself after asking to continue, so only the request can end the wait.
    auto run = run_with_helper("echo $$ > pid.txt\necho continue >&\"$VELMOR_CONTROL_FD\"\nkill -STOP $$\n",
                               "winexec \"helper.sh\",1 : mov %0,1\nend\n");
    // The helper writes its pid before it asks to continue, so the file is there once the wait is
    // over. The kill comes before ASSERT_RAN because a failed assertion returns at once and would
    // leave the stopped helper behind.
    const pid_t pid = static_cast<pid_t>(std::stol(run->dir.read("pid.txt")));
    ::kill(pid, SIGKILL);
    ASSERT_RAN(run);
    EXPECT_EQ(run->num(0), 1);
}

TEST(SystemCommands, EndRequestEndsTheEngine) {
    auto run =
        run_with_helper("echo end >&\"$VELMOR_CONTROL_FD\"\n", "winexec \"helper.sh\",1 : mov %0,1\nend\n");
    ASSERT_RAN(run);
    EXPECT_EQ(run->num(0), 0) << "nothing after winexec runs";
    // The request closes the engine in the ordinary way, with status 0 and no script error.
    EXPECT_TRUE(run->engine().core.closing);
    EXPECT_EQ(run->engine().core.exit_status, 0);
}

TEST(SystemCommands, ArgumentsAreSplitWithoutAShell) {
    // A script literal cannot hold a quote, so the command line comes from a file.
    auto run = run_with_helper("for a in \"$@\"; do echo \"[$a]\"; done > args.txt\n",
                               "readfile $0,\"cmd.txt\" : winexec $0,1\nend\n",
                               {{"cmd.txt", "helper.sh \"two words\" ;x $HOME `y`"}});
    ASSERT_RAN(run);
    // Quotes group words, and nothing else is special. A shell would have ended the command at the
    // semicolon, replaced $HOME and run the text in backquotes; here all three reach the helper as
    // written.
    EXPECT_EQ(run->dir.read("args.txt"), "[two words]\n[;x]\n[$HOME]\n[`y`]\n");
}

// A name that is not found, an empty command line and a web address given to shell are tried in
// turn. None of them fails the run, and %0 becomes 1 after the last.
TEST(SystemCommands, ProgramsThatCannotStartAreSkipped) {
    auto run = test::run_game("*define\ngame\n*start\nwinexec \"no-such-program-velmor\",1 : winexec \"\",0 "
                              ": shell \"http://example.com/\" : "
                              "mov %0,1\nend\n",
                              "", {}, allow_programs);
    ASSERT_RAN(run);
    EXPECT_EQ(run->num(0), 1);
}

// The player decides in a window (the headless backend answers from the input script here);
// headless, only --allow-programs allows a program.
TEST(SystemCommands, ProgramsNeedPermission) {
    // The folder is made once, outside the loop, because the cases build on each other: what
    // "always" stores is read by the case after it.
    test::TempDir config;
    const auto remembered = config.path() / "velmor/allowed-programs";
    struct Case {
        const char* what;
        bool option, ask;
        std::string input;
        int runs; // of the helper, started twice
    };
    // The order matters for the last two cases. In the first case the answer yes has no effect,
    // since without a question nobody reads it. No answer at all counts as a refusal. One yes line
    // serves both starts, so the answer holds for the rest of the run.
    const Case cases[] = {
        {"headless", false, false, "answer yes\n", 0},
        {"headless with the option", true, false, "", 2},
        {"the player says no", false, true, "answer no\n", 0},
        {"unanswered", false, true, "", 0},
        {"the player says yes, once for the run", false, true, "answer yes\n", 2},
        {"always", false, true, "answer always\n", 2},
        {"remembered from the last case", false, true, "answer no\n", 2},
    };
    for (const auto& c : cases) {
        // This runs on the engine before the script does and points it at the list in the test's
        // own folder.
        auto prepare = [&](Engine& e) {
            set_program_permission(e, c.option, c.ask);
            e.data.programs.remembered = remembered;
            e.data.programs.game_key = "/games/one";
        };
        auto run = run_with_helper("echo x >> runs.txt\n",
                                   "winexec \"helper.sh\",1 : winexec \"helper.sh\",1 : mov %0,1\nend\n", {},
                                   prepare, c.input);
        ASSERT_RAN(run) << c.what;
        EXPECT_EQ(run->num(0), 1) << c.what << ": a refused program is skipped";
        // Each start appends "x" and a newline, so two starts give 4 bytes. With no start the file
        // is never made, and reading it must give an empty string.
        EXPECT_EQ(run->dir.read("runs.txt").size(), static_cast<size_t>(2 * c.runs)) << c.what;
    }
    // Read after all the cases: the plain yes left no entry, and the remembered case did not add
    // the game a second time.
    EXPECT_EQ(config.read("velmor/allowed-programs"), "/games/one\n") << "only \"always\" is kept";
}

TEST(SystemCommands, HeadlessRunsStartProgramsOnlyWhenAllowed) {
    for (bool allow : {false, true}) {
        test::TempDir game;
        game.write("0.txt", "*define\ngame\n*start\nwinexec \"helper.sh\",1\nend\n");
        auto helper = game.write("helper.sh", "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n");
        // This test writes the helper itself, so it must also make it executable, or it could not
        // start even when allowed.
        std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
        std::vector<std::string> args{"--headless", game.path().string()};
        if (allow) args.insert(args.begin(), "--allow-programs");
        auto r = test::run_velmor(args);
        // A refused program does not make the run fail: the status is 0 either way, and only the
        // file "ran" shows whether the helper started.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(std::filesystem::exists(game.path() / "ran"), allow) << r.err;
        // The refusal must tell the user which option would have allowed the program.
        if (!allow) {
            EXPECT_NE(r.err.find("--allow-programs"), std::string::npos) << r.err;
        }
    }
}

TEST(SystemCommands, VersionLines) {
    // The second text is 300 characters long and is kept only up to 255; the first is short and
    // stays whole.
    auto run = run_with_files("end\n", {}, "versionstr \"My Game 1.0\",\"" + std::string(300, 'c') + "\"\n");
    ASSERT_RAN(run);
    EXPECT_EQ(run->engine().window.version_line, "My Game 1.0");
    EXPECT_EQ(run->engine().window.credit_line, std::string(255, 'c'));
}

} // namespace
} // namespace velmor
