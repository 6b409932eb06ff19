// Started programs: the waiting form of winexec ends on "continue", "end" or the program's exit;
// arguments come from the command line without a shell.
#include "script/game_with_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>

namespace velmor {
namespace {

using test::run_with_files;

#define ASSERT_RAN(run) ASSERT_FALSE((run)->failed) << (run)->error_title << ": " << (run)->error_message

// A game whose folder holds a shell script `helper.sh` that runs in that folder.
std::unique_ptr<test::GameRun> run_with_helper(const std::string& helper_body, const std::string& body,
                                               const test::FileList& more = {}) {
    test::FileList files = more;
    files.push_back({"helper.sh", "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n" + helper_body});
    return run_with_files(body, files);
}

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
    EXPECT_TRUE(run->engine().core.closing);
    EXPECT_EQ(run->engine().core.exit_status, 0);
}

TEST(SystemCommands, ArgumentsAreSplitWithoutAShell) {
    // A script literal cannot hold a quote, so the command line comes from a file.
    auto run = run_with_helper("for a in \"$@\"; do echo \"[$a]\"; done > args.txt\n",
                               "readfile $0,\"cmd.txt\" : winexec $0,1\nend\n",
                               {{"cmd.txt", "helper.sh \"two words\" ;x $HOME `y`"}});
    ASSERT_RAN(run);
    EXPECT_EQ(run->dir.read("args.txt"), "[two words]\n[;x]\n[$HOME]\n[`y`]\n");
}

TEST(SystemCommands, ProgramsThatCannotStartAreSkipped) {
    auto run = run_with_files(
        "winexec \"no-such-program-velmor\",1 : winexec \"\",0 : shell \"http://example.com/\" : "
        "mov %0,1\nend\n");
    ASSERT_RAN(run);
    EXPECT_EQ(run->num(0), 1);
}

TEST(SystemCommands, VersionLines) {
    auto run = run_with_files("end\n", {}, "versionstr \"My Game 1.0\",\"" + std::string(300, 'c') + "\"\n");
    ASSERT_RAN(run);
    EXPECT_EQ(run->engine().window.version_line, "My Game 1.0");
    EXPECT_EQ(run->engine().window.credit_line, std::string(255, 'c'));
}

} // namespace
} // namespace velmor
