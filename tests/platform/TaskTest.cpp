/*
 * Tests TaskHost, which runs a function on a worker thread that can hand work back to the owner
 * thread through TaskContext::Synchronize. The checks: the hand-back runs on the test's own thread
 * and is done before Synchronize returns; exceptions thrown in either place are caught and logged
 * in order; destroying the host frees a worker still waiting, with Synchronize returning false.
 */
#include "platform/core/DebugLog.h"
#include "platform/core/Task.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace quillo;

TEST(TaskHost, HandBackRunsOnOwnerThreadAndBlocksWorker)
{
    TaskHost host;
    std::thread::id ranOn;
    std::atomic<bool> afterHandBack{false};
    bool resultSeenBeforeReturn = false;
    host.Start([&](TaskContext& ctx) {
        int value = 0;
        ctx.Synchronize([&] { ranOn = std::this_thread::get_id(); value = 42; });
        resultSeenBeforeReturn = (value == 42);
        afterHandBack = true;
    });
    host.WaitIdle();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(resultSeenBeforeReturn);
    EXPECT_TRUE(afterHandBack);
}

TEST(TaskHost, ExceptionsStayOnTheirThreadAndAreLogged)
{
    QStringList lines;
    DebugLogCapture capture([&](const QString& l) { lines << l; });
    TaskHost host;
    host.Start([](TaskContext& ctx) {
        ctx.Synchronize([] { throw std::runtime_error("in hand-back"); });
        throw std::runtime_error("in worker");
    });
    host.WaitIdle();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains("in hand-back"));
    EXPECT_TRUE(lines[1].contains("in worker"));
}

TEST(TaskHost, ShutdownReleasesAWorkerWaitingForTheOwner)
{
    std::atomic<bool> handedBack{false};
    std::atomic<int> syncResult{-1};
    {
        TaskHost host;
        host.Start([&](TaskContext& ctx) {
            // The owner never runs its event loop here, so only the host's
            // shutdown can release this wait.
            syncResult = ctx.Synchronize([&] { handedBack = true; }) ? 1 : 0;
        });
        // Gives the worker time to reach Synchronize before the host leaves scope.
        QThread::msleep(50);
    }
    // Runs any event still queued; the hand-back must not run even now.
    QCoreApplication::processEvents();
    EXPECT_EQ(syncResult.load(), 0);
    EXPECT_FALSE(handedBack);
}

int main(int argc, char** argv)
{
    // The owner thread needs an application object for hand-backs to reach it.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
