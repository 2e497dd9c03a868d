#include "run/inputs.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/input_records.h"

namespace {

using testing_support::field;

class InputRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_inputs_for_test(); }
  void TearDown() override { reset_inputs_for_test(); }

  /// A record as the grammar makes it: the name as scanned in the record,
  /// the name as typed in its WebNameTable entry.
  InputFile* add(const std::string& scanned, const std::string& typed) {
    return testing_support::add_input_record(scanned, typed.c_str());
  }
};

// Records are packed one behind the other until the next one would take the
// block's count past 64998; then a fresh block starts, and the records of the
// earlier block stay where they are.
TEST_F(InputRecordsTest, PoolStartsANewBlockOnlyWhenTheCountWouldPassTheLimit) {
  struct Case {
    uint16_t size;
    int fitting;  // requests one block serves
  };
  for (Case c : {Case{269, 241}, Case{23, 2826}}) {
    SCOPED_TRACE(c.size);
    reset_inputs_for_test();
    std::vector<uint8_t*> served;
    for (int i = 0; i <= c.fitting; ++i) {
      auto* p = static_cast<uint8_t*>(pool_alloc(c.size));
      for (int b = 0; b < c.size; ++b) ASSERT_EQ(p[b], 0) << "request " << i;
      std::memset(p, i % 251 + 1, c.size);
      served.push_back(p);
    }
    for (int i = 1; i < c.fitting; ++i) ASSERT_EQ(served[i], served[i - 1] + c.size);
    EXPECT_NE(served[c.fitting], served[c.fitting - 1] + c.size);
    auto* next = static_cast<uint8_t*>(pool_alloc(c.size));
    EXPECT_EQ(next, served[c.fitting] + c.size);
    for (int i = 0; i <= c.fitting; ++i) {
      ASSERT_EQ(served[i][0], i % 251 + 1);
      ASSERT_EQ(served[i][c.size - 1], i % 251 + 1);
    }
  }
  // No block could hold more: the caller reports the memory as short.
  EXPECT_EQ(pool_alloc(static_cast<uint16_t>(kPoolBlockLimit + 1)), nullptr);
  EXPECT_EQ(new_input_record(std::string(kPoolBlockLimit, 'n')), nullptr);
}

TEST_F(InputRecordsTest, RecordsKeepCommandOrderAndAreFoundByExactName) {
  std::string long_name(255, 'L');
  InputFile* page = add("PAGE.HTM", "page.htm");
  InputFile* lower = add("page.htm", "page.htm");
  InputFile* longest = add(long_name, "l");
  // Enough further records to fill more than one pool block.
  for (int i = 0; i < 300; ++i) add(long_name, "l");

  EXPECT_EQ(InputFileList.head, page);
  EXPECT_EQ(field(page->link), lower);
  EXPECT_EQ(field(lower->link), longest);
  int count = 0;
  for (InputFile* r = InputFileList.head; r; r = r->link) ++count;
  EXPECT_EQ(count, 303);
  EXPECT_EQ(field(InputFileList.tail->link), nullptr);

  EXPECT_EQ(longest->name_length, 255);
  EXPECT_EQ(std::string(longest->name), long_name);
  EXPECT_EQ(field(page->size), 0);
  EXPECT_EQ(field(page->contents), nullptr);

  EXPECT_EQ(find_input_file("PAGE.HTM"), page);
  EXPECT_EQ(find_input_file("page.htm"), lower);
  EXPECT_EQ(find_input_file(long_name.c_str()), longest);
  EXPECT_EQ(find_input_file("PAGE.HT"), nullptr);
  EXPECT_EQ(find_input_file("Page.htm"), nullptr);
}

}  // namespace
