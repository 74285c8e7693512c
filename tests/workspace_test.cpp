// The workspace's lease: while work holds it the data set cannot be replaced, and what waits
// for it runs from the event loop once the last lease is given back, in the order asked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <memory>
#include <optional>

#include "error.h"
#include "event_wait.h"
#include "reader.h"
#include "vxh_data.h"
#include "workspace.h"

namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;
using vx::app::DataLease;
using vx::app::Workspace;

TEST(Workspace, WhatWaitsForTheLeaseRunsInOrderOnceTheLastOneIsGivenBack) {
    Workspace work;
    QObject owner;
    QStringList ran, leases;
    QObject::connect(&work, &Workspace::leaseChanged, &owner, [&](bool held) { leases << (held ? "taken" : "back"); });

    // No lease: at once.
    work.when_free(&owner, [&] { ran << "at once"; });
    EXPECT_EQ(ran, QStringList({"at once"}));

    std::optional<DataLease> outer(std::in_place, work), inner(std::in_place, work);
    EXPECT_TRUE(work.leased());
    work.when_free(&owner, [&] { ran << "first"; });
    {
        // A change whose owner is gone when the lease comes back is dropped.
        QObject gone;
        work.when_free(&gone, [&] { ran << "of a gone owner"; });
    }
    work.when_free(&owner, [&] {
        ran << "second, taking a lease";
        // Held until the test gives it back: what was asked after this waits again.
        inner.emplace(work);
    });
    work.when_free(&owner, [&] { ran << "third"; });
    EXPECT_THAT([&] { work.replace_data(std::make_unique<VXH_Data>()); },
                ThrowsMessage<vx::Error>(HasSubstr("cannot be replaced while work on it goes on")));
    EXPECT_FALSE(work.holds_data());

    inner.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, QStringList({"at once"})) << "one lease is still out";
    outer.reset();
    EXPECT_EQ(ran, QStringList({"at once"})) << "not from inside the command that gave it back";
    ASSERT_TRUE(process_events_until([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, QStringList({"at once", "first", "second, taking a lease"}));
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.size(), 3);
    inner.reset();
    ASSERT_TRUE(process_events_until([&] { return ran.size() == 4; }));
    EXPECT_EQ(ran.back(), "third");
    EXPECT_EQ(leases, QStringList({"taken", "back", "taken", "back"}));

    // Given back, the data set can be replaced again.
    auto fresh = std::make_unique<VXH_Data>();
    const VXH_Data* seen = fresh.get();
    work.replace_data(std::move(fresh), std::make_unique<parent_reader>());
    EXPECT_EQ(work.data.get(), seen);
    EXPECT_TRUE(work.holds_data());
}

}  // namespace
