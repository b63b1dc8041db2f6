// Start-up, shut-down and the about text against a recording host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "entry/entry.h"
#include "params/params.h"
#include "tests/support/fake_host.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StrEq;

// Both ways start-up can fail, a refused string table and a refused allocation, must show this
// same text.
constexpr char kFailureText[] = "Orvane could not be initialized.";

// Passes null for the last three arguments, so start-up, shut-down and the about command are shown
// to work without parameters or an output buffer.
int32_t Send(fake::Host& host, uint32_t command) {
  return EffectMain(command, &host.in, &host.out, nullptr, nullptr, nullptr);
}

TEST(StartUp, CreatesTableAndGlobalDataAndReportsWords) {
  fake::Host host;
  host.out.flags = 0xFFFFFFFFu;  // other bits from the host must not survive
  host.out.flags2 = 0x1234;
  host.out.version = 7;

  ASSERT_EQ(Send(host, CMD_STARTUP), 0);

  // The table comes first and the handle second; the failure tests below rely on that order to
  // know what has to be undone.
  EXPECT_THAT(host.log, ElementsAre("create", "new handle 8"));
  EXPECT_THAT(host.createIds, ElementsAre(4002));
  ASSERT_EQ(host.createSlotContents.size(), 1u);
  // The slot must hold the descriptor on entry, as that is how the host learns which texts to
  // load.
  EXPECT_EQ(host.createSlotContents[0], &kStringTableDescriptor);

  ASSERT_EQ(host.handles.size(), 1u);
  HostHandle handle = &host.handles[0]->block;
  // The handle is published in both structures: later commands in these tests find it through the
  // input side.
  EXPECT_EQ(host.in.globalData, handle);
  EXPECT_EQ(host.out.globalData, handle);
  // One dereference of the handle gives the block with the table reference.
  const auto* global = static_cast<const GlobalData*>(*handle);
  ASSERT_EQ(host.tables.size(), 1u);
  EXPECT_EQ(global->stringTable, host.tables[0].get());

  // These words are assigned, not merged: flags2 would be 0x5234 if 0x4000 were merely added to
  // 0x1234. The same three values appear in the resource bytes checked by pipl_test.cpp, so a
  // change belongs in both places.
  EXPECT_EQ(host.out.version, 0x200600u);
  EXPECT_EQ(host.out.flags, 0x240u);
  EXPECT_EQ(host.out.flags2, 0x4000u);
  EXPECT_STREQ(host.out.message, "");
}

// The first two fields tell the host how to fail; the last is the expected clean-up.
struct CreateFailure {
  fake::TableLeft leaves;
  int32_t code;
  bool tableDisposed;
};

// Printed by field: GoogleTest would otherwise print the record's bytes,
// the padding after `tableDisposed` too, which nothing initialises.
void PrintTo(const CreateFailure& c, std::ostream* out) {
  *out << "code " << c.code << (c.tableDisposed ? ", table disposed" : "");
}

class StartUpCreateFails : public ::testing::TestWithParam<CreateFailure> {};

// The host's code comes back unchanged (never 4), a table the host left in
// the slot is disposed, and nothing of the global data is touched.
TEST_P(StartUpCreateFails, ReturnsHostCodeAndShowsMessage) {
  const CreateFailure c = GetParam();
  fake::Host host;
  host.behaviour.createTableResult = c.code;
  host.behaviour.createLeaves = c.leaves;
  host.out.flags = 0x3;
  host.out.version = 9;
  host.out.flags2 = 0x11;
  // A recognisable non-null value for globalData. It is only compared as an address, since it does
  // not lead to a real block.
  int sentinel = 0;
  auto* preset = reinterpret_cast<HostHandle>(&sentinel);
  host.in.globalData = preset;
  host.out.globalData = preset;

  EXPECT_EQ(Send(host, CMD_STARTUP), c.code);

  // Failure adds 0x100 and keeps the bits already there, so 0x3 becomes 0x103. A successful
  // start-up overwrites the flags instead.
  EXPECT_EQ(host.out.flags, 0x103u);
  EXPECT_STREQ(host.out.message, kFailureText);
  EXPECT_EQ(host.out.version, 9u);
  EXPECT_EQ(host.out.flags2, 0x11u);
  EXPECT_EQ(host.in.globalData, preset);
  EXPECT_EQ(host.out.globalData, preset);
  // The handle must not be requested once the table has failed.
  EXPECT_THAT(host.handles, IsEmpty());
  EXPECT_EQ(host.LiveTables(), 0);
  // Clean-up comes before the message. Without a host table in the slot, no dispose call may be
  // made at all.
  if (c.tableDisposed) {
    EXPECT_THAT(host.log, ElementsAre("create", "dispose table", "strcpy"));
    ASSERT_EQ(host.disposedTableRefs.size(), 1u);
    EXPECT_EQ(host.disposedTableRefs[0], host.tables[0].get());
  } else {
    EXPECT_THAT(host.log, ElementsAre("create", "strcpy"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpCreateFails,
    ::testing::Values(
        CreateFailure{fake::TableLeft::kTable, 17, true},
        CreateFailure{fake::TableLeft::kTable, -1, true},
        CreateFailure{fake::TableLeft::kNull, 17, false},
        CreateFailure{fake::TableLeft::kNull, 516, false},
        // A slot still holding the descriptor holds no table of the host's.
        CreateFailure{fake::TableLeft::kDescriptor, 23, false}));

TEST(StartUp, NoMemoryDisposesTableAndReturnsFour) {
  fake::Host host;
  host.behaviour.failNewHandle = true;
  host.out.flags = 0x1;

  EXPECT_EQ(Send(host, CMD_STARTUP), ERR_OUT_OF_MEMORY);

  // The table already exists when the allocation fails, so it has to be disposed of before
  // returning or it would leak.
  EXPECT_THAT(host.log,
              ElementsAre("create", "new handle 8", "dispose table", "strcpy"));
  ASSERT_EQ(host.tables.size(), 1u);
  EXPECT_TRUE(host.tables[0]->disposed);
  EXPECT_EQ(host.out.flags, 0x101u);
  EXPECT_STREQ(host.out.message, kFailureText);
  EXPECT_EQ(host.in.globalData, nullptr);
  EXPECT_EQ(host.out.globalData, nullptr);
  // Version and flags2 are still zero, so they may be written only after the allocation has
  // succeeded.
  EXPECT_EQ(host.out.version, 0u);
  EXPECT_EQ(host.out.flags2, 0u);
}

TEST(ShutDown, ReleasesTableAndHandleAndNullsBothFields) {
  fake::Host host;
  ASSERT_EQ(Send(host, CMD_STARTUP), 0);
  // Saved now because shut-down clears the reference in the block.
  void* table = host.tables[0].get();
  host.log.clear();

  EXPECT_EQ(Send(host, CMD_SHUTDOWN), 0);

  // The table reference is stored in the handle's block, so the table must go while that block
  // still exists.
  EXPECT_THAT(host.log, ElementsAre("dispose table", "dispose handle"));
  EXPECT_THAT(host.disposedTableRefs, ElementsAre(table));
  EXPECT_TRUE(host.tables[0]->disposed);
  EXPECT_TRUE(host.handles[0]->disposed);
  // The table reference is cleared before the handle goes back.
  EXPECT_EQ(host.handles[0]->firstWordAtDispose, 0u);
  EXPECT_EQ(host.in.globalData, nullptr);
  EXPECT_EQ(host.out.globalData, nullptr);
}

TEST(ShutDown, WithoutGlobalDataDoesNothing) {
  fake::Host host;
  EXPECT_EQ(Send(host, CMD_SHUTDOWN), 0);
  EXPECT_THAT(host.log, IsEmpty());

  // The second form of missing data: a valid handle whose block pointer is null. Shut-down must
  // look through both levels, and here it leaves the handle field as it found it.
  void* noBlock = nullptr;
  host.in.globalData = &noBlock;
  host.out.globalData = &noBlock;
  EXPECT_EQ(Send(host, CMD_SHUTDOWN), 0);
  EXPECT_THAT(host.log, IsEmpty());
  EXPECT_EQ(host.in.globalData, &noBlock);
}

TEST(ShutDown, StartUpAgainAfterShutDownWorks) {
  fake::Host host;
  ASSERT_EQ(Send(host, CMD_STARTUP), 0);
  ASSERT_EQ(Send(host, CMD_SHUTDOWN), 0);
  ASSERT_EQ(Send(host, CMD_STARTUP), 0);
  // A count of 1 after the second start-up shows that the first round left nothing behind; a leak
  // would make it 2.
  EXPECT_EQ(host.LiveHandles(), 1);
  EXPECT_EQ(host.LiveTables(), 1);
  ASSERT_EQ(Send(host, CMD_SHUTDOWN), 0);
  EXPECT_EQ(host.LiveHandles(), 0);
  EXPECT_EQ(host.LiveTables(), 0);
}

TEST(About, FormatsTextZeroWithVersionFourZero) {
  fake::Host host;
  ASSERT_EQ(Send(host, CMD_STARTUP), 0);
  host.out.flags = 0x5;
  host.log.clear();

  EXPECT_EQ(Send(host, CMD_ABOUT), 0);

  // One lookup and one format call: the about text is fetched afresh from the table and its
  // version numbers are filled in by the host's sprintf.
  EXPECT_THAT(host.log, ElementsAre("lookup 0", "sprintf"));
  ASSERT_EQ(host.lookups.size(), 1u);
  EXPECT_EQ(host.lookups[0].table, host.tables[0].get());
  EXPECT_EQ(host.lookups[0].third, 0);
  EXPECT_EQ(host.lookups[0].fourth, 0);
  // The "#{cr}" marks are expected to reach the message as they are, without being turned into
  // line breaks.
  EXPECT_THAT(host.out.message,
              StrEq("Orvane, v4.0#{cr}#{cr}Copyright 2026 Orvane developers."
                    "#{cr}#{cr}Transform the image in three dimensional "
                    "space."));
  // Showing the text is not an error, so the 0x100 bit seen on failure must stay clear.
  EXPECT_EQ(host.out.flags, 0x5u);
}

TEST(About, TranslatedTextGetsTheSameNumbers) {
  fake::Host host;
  // Set before start-up, when the table is created. The format makes the arguments visible: major
  // version 4, then minor version 0, both passed as long.
  host.behaviour.translations[0] = "%ld/%ld";
  ASSERT_EQ(Send(host, CMD_STARTUP), 0);
  EXPECT_EQ(Send(host, CMD_ABOUT), 0);
  EXPECT_STREQ(host.out.message, "4/0");
}

TEST(About, WithoutGlobalDataWritesNothing) {
  fake::Host host;
  // A marker that any write to the message would replace.
  std::strcpy(host.out.message, "kept");
  EXPECT_EQ(Send(host, CMD_ABOUT), 0);
  void* noBlock = nullptr;
  host.in.globalData = &noBlock;
  EXPECT_EQ(Send(host, CMD_ABOUT), 0);
  // Covers both calls, with a null handle and with a null block: neither may attempt a lookup
  // without a table.
  EXPECT_THAT(host.log, IsEmpty());
  EXPECT_STREQ(host.out.message, "kept");
  EXPECT_EQ(host.out.flags, 0u);
}

}  // namespace
