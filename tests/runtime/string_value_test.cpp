/*
 * Checks the string store through its public calls: where values are placed in the heap, how the
 * string list and the temporary list register them, and what assignment, concatenation, trims and
 * the other text operations consume, reuse or copy. A typical test makes variables, literals and
 * temporaries, runs an operation, then compares descriptors, bytes and the counts in
 * string_store_view() with exact numbers. Those numbers rest on the order of calls, since each new
 * temporary takes the next entry and each new heap value the next place at the top. Temporaries
 * live until an operation consumes them or release_temporaries() takes the list back to a mark, so
 * a mark has to be read before the values it is meant to cover.
 */
#include "runtime/string_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime_fixture.h"

namespace facetor {
namespace {

using testing::bytes_of;
using testing::heap_temp;
using testing::heap_var;
using testing::offset_of;
using testing::ProcessExited;
using testing::top;

// The fixture runs strings_init() before each test, and the absolute numbers below depend on that:
// the first temporary gets entry 1, the first heap value gets list index 2, and the heap has its
// start size.
class StringValueTest : public testing::RuntimeTest {};

// --- start state and kinds --------------------------------------------------

TEST_F(StringValueTest, StartStateHoldsTheSharedTexts) {
  // Both list_last fields are the highest usable index, not a size: 65535 means 65536 entries. The
  // string list starts at 2 because the shared empty and blank texts are ordinary heap values at
  // indices 0 and 1, while neither of them is a temporary.
  StringStoreView view = string_store_view();
  EXPECT_EQ(view.heap_size, 1048576u);
  EXPECT_EQ(view.list_last, 65535u);
  EXPECT_EQ(view.temp_last, 65535u);
  EXPECT_EQ(view.temp_count, 1u) << "entry 0 of the temporary list is never used";
  EXPECT_EQ(temporary_mark(), 1u);
  EXPECT_EQ(view.list_count, 2u);
  EXPECT_EQ(string_empty_shared()->length, 0);
  EXPECT_EQ(bytes_of(string_blank_shared()), " ");
  EXPECT_EQ(string_empty_shared()->temporary, 0);
  EXPECT_EQ(string_blank_shared()->temporary, 0);
}

TEST_F(StringValueTest, EachKindCarriesItsMarksAndRegistration) {
  // Temporaries are numbered in order of creation, whatever their kind. tmp, lit and fixed_tmp
  // take mark, mark + 1 and mark + 2, while var and fixed take no entry and keep temp_index 0,
  // which can mean "not registered" because entry 0 is never handed out.
  uint32_t mark = temporary_mark();
  StringValue* var = string_new(4, false);
  StringValue* tmp = string_new(4, true);
  StringValue* lit = string_literal("abc", 3);
  uint8_t storage[8];
  StringValue* fixed = string_fixed(storage, 8, false);
  StringValue* fixed_tmp = string_fixed(storage, 8, true);

  EXPECT_EQ(var->temporary, 0);
  EXPECT_EQ(var->temp_index, 0u);
  EXPECT_EQ(tmp->temporary, 1);
  EXPECT_EQ(tmp->temp_index, mark);
  EXPECT_EQ(lit->temporary, 1);
  EXPECT_EQ(lit->read_only, 1);
  EXPECT_EQ(lit->temp_index, mark + 1);
  EXPECT_EQ(bytes_of(lit), "abc");
  EXPECT_EQ(fixed->fixed_length, 1);
  EXPECT_EQ(fixed->temporary, 0);
  EXPECT_EQ(fixed->temp_index, 0u);
  // A fixed value points straight at the caller's storage, so that storage must outlive the
  // descriptor.
  EXPECT_EQ(fixed->text, storage);
  EXPECT_EQ(fixed_tmp->temporary, 1);
  EXPECT_EQ(fixed_tmp->temp_index, mark + 2);
  EXPECT_EQ(temporary_mark(), mark + 3);
  // Only the two heap values joined the string list (after the shared two).
  EXPECT_EQ(string_store_view().list_count, 4u);
  EXPECT_EQ(var->list_index, 2u);
  EXPECT_EQ(tmp->list_index, 3u);
}

TEST_F(StringValueTest, LiteralFromZeroTerminatedTextOrNone) {
  StringValue* a = string_literal_c("hello");
  EXPECT_EQ(bytes_of(a), "hello");
  // A null pointer gives a real literal of length 0, registered as a temporary like any other, so
  // callers need no special case for it.
  StringValue* none = string_literal_c(nullptr);
  EXPECT_EQ(none->length, 0);
  EXPECT_EQ(none->temporary, 1);
  EXPECT_EQ(none->read_only, 1);
}

// --- heap placement ---------------------------------------------------------

TEST_F(StringValueTest, NewValuesAreBumpAllocatedWith32SpareBytes) {
  // Each new value takes its length plus 32 bytes. With the top at T, the empty value sits at T,
  // the five-byte one at T + 32, and the top ends at T + 69.
  size_t before = top();
  StringValue* empty = string_new(0, true);
  EXPECT_EQ(top(), before + 32) << "a value of length 0 still moves the top by 32";
  EXPECT_EQ(offset_of(empty), before);
  StringValue* five = string_new(5, false);
  EXPECT_EQ(offset_of(five), before + 32);
  EXPECT_EQ(top(), before + 32 + 5 + 32);
}

TEST_F(StringValueTest, FreeingTheLastValueLowersTheTop) {
  StringValue* a = heap_var("aaaa");
  size_t after_a = top();
  StringValue* b = heap_var("bbbbbbbb");
  string_free(b);
  EXPECT_EQ(top(), after_a) << "top = end of the last live value + 32";
  StringValue* c = heap_var("cc");
  StringValue* d = heap_var("dd");
  // Freeing c leaves an empty entry in front of d. Only when d goes too does the list count walk
  // back over both entries and stop just behind a, and the top follows the last live value.
  string_free(c);  // not last: the top stays behind d
  EXPECT_EQ(top(), offset_of(d) + 2 + 32);
  string_free(d);  // now a is the last live value
  EXPECT_EQ(top(), after_a);
  EXPECT_EQ(string_store_view().list_count, a->list_index + 1);
}

TEST_F(StringValueTest, ReleasedDescriptorsAreReusedLastFirstAndZeroed) {
  StringValue* a = string_new(1, false);
  StringValue* b = string_new(1, false);
  // The released descriptors form a stack: a is pushed, then b, so the literal gets b and the next
  // value gets a. The literal never enters the string list, so its list_index of 0 shows that b's
  // old index was wiped on reuse.
  string_free(a);
  string_free(b);
  EXPECT_EQ(string_store_view().released_descriptors, 2u);
  StringValue* c = string_literal("x", 1);
  EXPECT_EQ(c, b);
  EXPECT_EQ(c->fixed_length, 0);
  EXPECT_EQ(c->list_index, 0u);
  StringValue* d = string_new(1, false);
  EXPECT_EQ(d, a);
  EXPECT_EQ(d->read_only, 0);
  EXPECT_EQ(d->temp_index, 0u);
  EXPECT_EQ(string_store_view().released_descriptors, 0u);
}

TEST_F(StringValueTest, DescriptorBlocksAndTheReuseStackGrow) {
  // The first block holds 65536 descriptors; the next one is taken on demand.
  std::vector<StringValue*> values;
  // 70000 literals plus the two shared texts need 70002 descriptors, more than one block of 65536.
  // They also run past temporary entry 65535, so the last index goes to 2 x 65535 = 131070.
  for (int i = 0; i < 70000; ++i) values.push_back(string_literal("z", 1));
  EXPECT_EQ(string_store_view().descriptor_blocks, 2u);
  EXPECT_EQ(string_store_view().temp_last, 131070u) << "the last index doubled";
  release_temporaries(1, 0);
  EXPECT_EQ(temporary_mark(), 1u);
  EXPECT_EQ(string_store_view().released_descriptors, 70000u);
  EXPECT_GE(string_store_view().released_room, 70000u);
}

TEST_F(StringValueTest, StringListIsCompactedWhenFullAndIndicesFollow) {
  // Fill the list to its last index, then free most of it: the next value
  // compacts the list instead of growing it.
  std::vector<StringValue*> values;
  // On a fresh store this is 65535 + 1 - 2 = 65534 values, which fill the list exactly up to its
  // last index.
  uint32_t room = string_store_view().list_last + 1 - string_store_view().list_count;
  for (uint32_t i = 0; i < room; ++i) values.push_back(string_new(1, false));
  for (uint32_t i = 0; i < room; ++i) values[i]->text[0] = static_cast<uint8_t>(i);
  // Of every four values the first is kept and the other three are freed. The very last value is
  // spared by the break: were it freed, the count would drop at once and the next string_new()
  // would find room without compacting the list.
  for (uint32_t i = 0; i + 1 < room; i += 4) {
    for (uint32_t j = i + 1; j < i + 4 && j < room; ++j) {
      if (j + 1 == room) break;
      string_free(values[j]);
      values[j] = nullptr;
    }
  }
  StringValue* extra = string_new(1, false);
  StringStoreView view = string_store_view();
  EXPECT_EQ(view.list_last, 65535u) << "a quarter full: no doubling";
  // The list closed up before extra was added, so extra stands directly behind the survivors: 2
  // shared texts and 16385 kept values put it at index 16387.
  EXPECT_EQ(extra->list_index, view.list_count - 1);
  // Every survivor keeps its bytes and a list index in ascending order.
  uint32_t previous = 1;
  // The first survivor must have an index above 1, since 0 and 1 belong to the shared texts.
  // Strictly rising indices show that compaction kept the order of the entries and gave no index
  // twice.
  for (uint32_t i = 0; i < room; ++i) {
    if (values[i] == nullptr) continue;
    EXPECT_EQ(values[i]->text[0], static_cast<uint8_t>(i));
    EXPECT_GT(values[i]->list_index, previous);
    previous = values[i]->list_index;
  }
  // Freeing by the new indices still works: free all but extra.
  for (StringValue* v : values)
    if (v != nullptr) string_free(v);
  // The count cannot fall below extra, which is still live at the end of the list, however many
  // empty entries now lie in front of it.
  EXPECT_EQ(string_store_view().list_count, extra->list_index + 1);
}

TEST_F(StringValueTest, StringListDoublesWhenStillHalfFullAfterCompaction) {
  uint32_t room = string_store_view().list_last + 1 - string_store_view().list_count;
  // Nothing is freed here, so compaction recovers no entry and the list has to double. The new
  // value then takes index 65536, the first one past the old last index.
  for (uint32_t i = 0; i < room; ++i) string_new(0, false);
  StringValue* extra = string_new(0, false);
  EXPECT_EQ(string_store_view().list_last, 131070u);
  EXPECT_EQ(extra->list_index, 65536u);
}

TEST_F(StringValueTest, CompactionClosesGapsAndKeepsBytes) {
  std::vector<StringValue*> values;
  std::vector<std::string> contents;
  for (int i = 0; i < 200; ++i) {
    std::string text(static_cast<size_t>(i % 50 + 1), static_cast<char>('A' + i % 26));
    values.push_back(heap_var(text));
    contents.push_back(text);
  }
  // The even values go and the odd ones stay. Value 199 is still live at the end, so the frees
  // alone do not lower the top, and the holes remain for compact_heap() to close.
  for (size_t i = 0; i < values.size(); i += 2) {
    string_free(values[i]);
    values[i] = nullptr;
  }
  size_t size_before = string_store_view().heap_size;
  // The argument is the room needed beyond what is in use; 0 asks for closing up only. Between
  // values 1 and 3, for example, lay 32 + 3 + 32 = 67 bytes, and at most 32 may remain.
  compact_heap(0);
  EXPECT_EQ(string_store_view().heap_size, size_before) << "plenty of room: no growth";
  const uint8_t* write = string_store_view().heap;
  // The shared texts come first; every value lies at most 32 bytes after the
  // end of the one before it, and the top is the end of the last.
  for (const StringValue* shared : {string_empty_shared(), string_blank_shared()}) {
    EXPECT_LE(shared->text, write + 32);
    write = shared->text + shared->length;
  }
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i] == nullptr) continue;
    EXPECT_EQ(bytes_of(values[i]), contents[i]) << "value " << i;
    EXPECT_GE(values[i]->text, write);
    EXPECT_LE(values[i]->text, write + 32);
    write = values[i]->text + values[i]->length;
  }
  EXPECT_EQ(top(), static_cast<size_t>(write - string_store_view().heap));
}

TEST_F(StringValueTest, GrowthKeepsEveryLiveValueAndMovesItsPointer) {
  std::vector<StringValue*> values;
  std::vector<std::string> contents;
  for (int i = 0; i < 300; ++i) {
    std::string text = "value-" + std::to_string(i) + std::string(static_cast<size_t>(i % 40), '#');
    // A mix of temporaries and variables, because growth has to carry both along: a temporary may
    // still be an operand of the statement that triggers it.
    values.push_back(i % 3 == 0 ? heap_temp(text) : heap_var(text));
    contents.push_back(text);
  }
  // More than the heap can hold: compaction runs and the heap grows to
  // need + 2 x the old size.
  StringValue* big = string_new(2000000, false);
  StringStoreView view = string_store_view();
  // The need is the length plus its 32 spare bytes, so the new size is 2000032 + 2097152 =
  // 4097184. Any text pointer read before this call is out of date; the checks below read it again
  // from the descriptors.
  EXPECT_EQ(view.heap_size, 2000000u + 32 + 2 * 1048576u);
  EXPECT_EQ(offset_of(big) + 2000000 + 32, view.heap_top);
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(bytes_of(values[i]), contents[i]) << "value " << i;
    EXPECT_GE(values[i]->text, view.heap);
    EXPECT_LT(values[i]->text, view.heap + view.heap_size);
  }
  EXPECT_EQ(bytes_of(string_blank_shared()), " ");
}

TEST_F(StringValueTest, ManyStatementsOfTemporariesNeverGrowTheHeap) {
  StringValue* var = heap_var("");
  uint32_t mark = temporary_mark();
  // From statement 10000 on, each joined line takes 15 bytes plus 32 spare. Those 40000 lines
  // alone come to 1880000 bytes, well over the 1048576 of the heap, so the size can stay put only
  // if the space of earlier statements is used again.
  for (int statement = 0; statement < 50000; ++statement) {
    StringValue* line = string_concat(string_literal_c("  3DFACE  "), heap_temp(std::to_string(statement)));
    string_assign(var, string_trim_right(string_trim_left(line)));
    release_temporaries(mark, 0);
  }
  EXPECT_EQ(bytes_of(var), "3DFACE  49999");
  EXPECT_EQ(string_store_view().heap_size, 1048576u);
  EXPECT_EQ(temporary_mark(), mark);
}

TEST_F(StringValueTest, AThousandTemporariesReturnTheListToItsMark) {
  StringValue* keep = heap_var("keep");
  uint32_t mark = temporary_mark();
  size_t top_before = top();
  uint32_t list_before = string_store_view().list_count;
  for (int i = 0; i < 1000; ++i) {
    // The concatenation consumes both operands, and string_upper() works in place on the heap
    // temporary. Each round therefore leaves two live temporaries, t and the literal, and the
    // count rises past mark + 1000.
    StringValue* t = string_concat(heap_temp("ab"), string_literal_c("cd"));
    string_upper(t);
    string_literal("x", 1);
  }
  EXPECT_GT(temporary_mark(), mark + 1000);
  // The second argument is returned unchanged, so a result can be carried through the release in
  // the same expression.
  EXPECT_EQ(release_temporaries(mark, 42), 42) << "the value passes through";
  EXPECT_EQ(temporary_mark(), mark);
  EXPECT_EQ(top(), top_before);
  EXPECT_EQ(string_store_view().list_count, list_before);
  EXPECT_EQ(bytes_of(keep), "keep");
}

// Releasing a statement's temporaries ends in the same store as freeing each
// of them from the top down: the counts, the heap top, the live values'
// places and the order in which the descriptors come back.
TEST_F(StringValueTest, ReleaseEndsAsFreeingEachFromTheTop) {
  // What one run leaves behind, reduced to things that can be compared between two runs of a
  // freshly started store.
  struct Outcome {
    StringStoreView view;
    std::vector<size_t> live_offsets;
    std::vector<int> reuse_order;  // which made value each new descriptor was
  };
  uint8_t fixed_bytes[8] = {'f', 'i', 'x', 'e', 'd', ' ', ' ', ' '};
  // below_hole: empty entries just below the mark, which the count's walk
  // passes once the statement's own are gone.
  auto run = [&](bool below_hole, bool one_by_one) {
    strings_init();
    StringValue* keep_low = heap_var("low");
    StringValue* hole = below_hole ? string_literal("h", 1) : nullptr;
    StringValue* hole_too = below_hole ? string_literal("i", 1) : nullptr;
    uint32_t mark = temporary_mark();
    // Only the lower of the two literals goes now. Its neighbour at mark - 1 still holds the
    // count; with both gone at this point the count would fall, and the statement's temporaries
    // would start below the mark.
    if (hole != nullptr) string_free(hole);
    std::vector<StringValue*> made;
    made.push_back(heap_temp("first"));
    made.push_back(string_literal("lit", 3));
    StringValue* keep_mid = heap_var("middle");
    made.push_back(string_fixed(fixed_bytes, 8, true));
    made.push_back(heap_temp("handed"));
    made.push_back(heap_temp("second"));
    made.push_back(string_literal("x", 1));
    made.push_back(heap_temp("top"));
    // A hand-over leaves holes in both lists among the temporaries.
    StringValue* target = heap_var("");
    // The target takes over the bytes and the list entry of "handed", whose own descriptor is
    // given back. The pointer in made is cleared next so that the loops below neither free it
    // again nor match it.
    string_assign(target, made[3]);
    made[3] = nullptr;
    // Now that the statement's own temporaries stand above it, this entry can become empty without
    // moving the count.
    if (hole_too != nullptr) string_free(hole_too);
    if (one_by_one) {
      // The test comes before the decrement, so i runs from the last entry down to mark itself. In
      // the run without holes that is 7 down to 1, with entry 4 already empty after the hand-over.
      for (uint32_t i = temporary_mark(); i-- > mark;) {
        for (StringValue* v : made)
          if (v != nullptr && v->temp_index == i) string_free(v);
      }
      // string_free stops at holes; the release would go on down to the mark.
      while (temporary_mark() > mark) release_temporaries(temporary_mark() - 1, 0);
    } else {
      release_temporaries(mark, 0);
    }
    Outcome out;
    out.view = string_store_view();
    // Offsets from the start of the heap are kept rather than pointers, so the comparison does not
    // depend on where the heap of each run lies.
    for (StringValue* v : {keep_low, keep_mid, target}) out.live_offsets.push_back(offset_of(v));
    EXPECT_EQ(bytes_of(keep_low), "low");
    EXPECT_EQ(bytes_of(keep_mid), "middle");
    EXPECT_EQ(bytes_of(target), "handed");
    // Each new literal draws the descriptor released last, which makes the hidden reuse stack
    // visible. Without holes the order is 0, 1, 2, 4, 5, 6 and then -1 for the descriptor of
    // "handed", which was released first and is no longer in made.
    for (size_t k = 0; k < made.size(); ++k) {
      StringValue* again = string_literal("n", 1);
      int which = -1;
      for (size_t j = 0; j < made.size(); ++j)
        if (made[j] == again) which = static_cast<int>(j);
      out.reuse_order.push_back(which);
    }
    return out;
  };
  for (bool below_hole : {false, true}) {
    Outcome a = run(below_hole, true);
    Outcome b = run(below_hole, false);
    SCOPED_TRACE(below_hole ? "holes below the mark" : "no hole");
    if (below_hole) {
      // Here the mark is 3 and entries 1 and 2 are empty, so the walk down ends below the mark
      // that was passed in.
      EXPECT_LT(b.view.temp_count, 3u) << "the walk went below the mark";
    }
    EXPECT_EQ(a.view.heap_top, b.view.heap_top);
    EXPECT_EQ(a.view.list_count, b.view.list_count);
    EXPECT_EQ(a.view.temp_count, b.view.temp_count);
    EXPECT_EQ(a.view.released_descriptors, b.view.released_descriptors);
    EXPECT_EQ(a.live_offsets, b.live_offsets);
    EXPECT_EQ(a.reuse_order, b.reuse_order);
  }
}

TEST_F(StringValueTest, ReleaseBelowEntryOneStopsAtOne) {
  string_literal("a", 1);
  heap_temp("b");
  // Entry 0 is never used, so a mark of 0 has to behave like 1. Otherwise the next temporary would
  // get temp_index 0, the value that unregistered values carry.
  EXPECT_EQ(release_temporaries(0, 5), 5);
  EXPECT_EQ(temporary_mark(), 1u);
  // The list still works: the next temporary takes entry 1.
  EXPECT_EQ(string_literal("c", 1)->temp_index, 1u);
}

TEST_F(StringValueTest, FreeingATemporaryLowersTheCountPastEmptyEntries) {
  uint32_t mark = temporary_mark();
  StringValue* a = string_literal("a", 1);
  StringValue* b = string_literal("b", 1);
  StringValue* c = string_literal("c", 1);
  // With a, b and c at entries 1, 2 and 3, freeing b leaves the count at 4, freeing c takes it to
  // 2 past b's empty entry, and freeing a takes it to 1.
  string_free(b);
  EXPECT_EQ(temporary_mark(), mark + 3) << "a hole below the count stays";
  string_free(c);
  EXPECT_EQ(temporary_mark(), mark + 1) << "c's and b's entries both go";
  string_free(a);
  EXPECT_EQ(temporary_mark(), mark);
}

// --- assignment -------------------------------------------------------------

TEST_F(StringValueTest, AssignedTemporaryIsHandedOverNotCopied) {
  StringValue* d = heap_var("old");
  StringValue* s = heap_temp("new value");
  uint32_t mark_with_s = temporary_mark();
  uint8_t* text = s->text;
  uint32_t position = s->list_index;
  uint32_t old_position = d->list_index;
  uint32_t released = string_store_view().released_descriptors;

  // d keeps its own descriptor and takes over the text pointer and list entry of s. One descriptor
  // is given back, that of s, so s must not be used after the assignment.
  EXPECT_EQ(string_assign(d, s), d);
  EXPECT_EQ(d->text, text);
  EXPECT_EQ(bytes_of(d), "new value");
  EXPECT_EQ(d->list_index, position);
  EXPECT_EQ(d->temporary, 0);
  EXPECT_EQ(temporary_mark(), mark_with_s - 1) << "s was the last temporary";
  EXPECT_EQ(string_store_view().released_descriptors, released + 1);
  // d's old entry is empty: freeing d now releases the list back to before.
  (void)old_position;
  // At this point d sits at the position s had, with its old entry empty below it. Freeing it lets
  // the count fall past both, down to old_position.
  string_free(d);
  EXPECT_EQ(string_store_view().list_count, old_position);
}

TEST_F(StringValueTest, HandOverOfANotLastTemporaryLeavesTheCount) {
  StringValue* d = heap_var("");
  StringValue* s = heap_temp("first");
  StringValue* later = string_literal("x", 1);
  uint32_t mark = temporary_mark();
  string_assign(d, s);
  EXPECT_EQ(temporary_mark(), mark);
  EXPECT_EQ(bytes_of(later), "x");
  // The entry s had is empty but still below the count. The release has to pass over it; if the
  // entry still led to the handed-over value, d's bytes would be freed here.
  release_temporaries(1, 0);
  EXPECT_EQ(bytes_of(d), "first") << "the handed-over bytes are d's, not a temporary's";
}

TEST_F(StringValueTest, ShorterSourceIsCopiedOverTheDestination) {
  StringValue* d = heap_var("abcdef");
  uint8_t* text = d->text;
  StringValue* s = string_literal("xy", 2);
  string_assign(d, s);
  // A literal has no heap bytes to hand over, so its text is copied. Two bytes fit into the place
  // of six, and d stays where it is.
  EXPECT_EQ(d->text, text);
  EXPECT_EQ(bytes_of(d), "xy");
  EXPECT_EQ(temporary_mark(), 1u) << "the literal was consumed";
}

TEST_F(StringValueTest, VariableSourceIsCopiedAndKept) {
  StringValue* d = heap_var("a");
  StringValue* s = heap_var("from a variable");
  string_assign(d, s);
  EXPECT_EQ(bytes_of(d), "from a variable");
  EXPECT_EQ(bytes_of(s), "from a variable");
  EXPECT_NE(d->text, s->text);
}

TEST_F(StringValueTest, AssigningAValueToItselfChangesNothing) {
  StringValue* var = heap_var("self");
  StringValue* tmp = heap_temp("temp");
  uint32_t released = string_store_view().released_descriptors;
  EXPECT_EQ(string_assign(var, var), var);
  // A temporary assigned to itself must not go through the hand-over, which would give back the
  // very descriptor that is being returned.
  EXPECT_EQ(string_assign(tmp, tmp), tmp);
  EXPECT_EQ(bytes_of(var), "self");
  EXPECT_EQ(bytes_of(tmp), "temp");
  EXPECT_EQ(string_store_view().released_descriptors, released) << "no descriptor given back";
  EXPECT_EQ(tmp->temp_index, temporary_mark() - 1);
}

TEST_F(StringValueTest, LastHeapValueGrowsInPlace) {
  StringValue* d = heap_var("abc");
  uint8_t* text = d->text;
  // Nothing lies behind d, so it can grow where it stands. Unlike string_new(), growing leaves the
  // top right at the end of the 30 bytes, without the 32 spare ones.
  string_assign(d, string_literal_c("a much longer text than before"));
  EXPECT_EQ(d->text, text);
  EXPECT_EQ(bytes_of(d), "a much longer text than before");
  EXPECT_EQ(top(), offset_of(d) + 30) << "no spare bytes after a grown value";
}

TEST_F(StringValueTest, GrowthUsesTheSpareBytesBeforeTheNextValue) {
  StringValue* d = heap_var("abc");
  StringValue* next = heap_var("next");
  uint8_t* text = d->text;
  // d has 3 + 32 bytes before next: 35 fit in place.
  std::string fits(35, 'f');
  string_assign(d, string_literal(fits.data(), 35));
  EXPECT_EQ(d->text, text);
  EXPECT_EQ(bytes_of(d), fits);
  EXPECT_EQ(bytes_of(next), "next");
  // 36 would pass next's start: d moves to the top.
  std::string longer(36, 'g');
  size_t old_top = top();
  // A value that moves to the top also moves to the end of the string list, which keeps the list
  // in the order of the heap addresses. Compaction and the lowering of the top both go by the last
  // live entry.
  string_assign(d, string_literal(longer.data(), 36));
  EXPECT_EQ(offset_of(d), old_top);
  EXPECT_EQ(bytes_of(d), longer);
  EXPECT_EQ(bytes_of(next), "next");
  EXPECT_EQ(d->list_index, string_store_view().list_count - 1);
  EXPECT_EQ(top(), old_top + 36);
}

TEST_F(StringValueTest, GrowthBeforeOnlyReleasedEntriesCutsTheList) {
  StringValue* d = heap_var("ab");
  StringValue* gone = heap_var("cd");
  StringValue* keep_list = heap_var("ef");
  string_free(keep_list);
  string_free(gone);  // both gone: d is last again
  EXPECT_EQ(string_store_view().list_count, d->list_index + 1);
  // A released entry that is not at the end is skipped over.
  StringValue* e = heap_var("gh");
  StringValue* f = heap_var("ij");
  StringValue* g = heap_var("kl");
  // f was freed first and left an empty entry in front of g. Freeing g drops both, so e is the
  // last value again and can grow in place.
  string_free(f);
  string_free(g);  // count drops past f and g
  string_assign(e, string_literal_c("a longer text for e"));
  EXPECT_EQ(bytes_of(e), "a longer text for e");
  EXPECT_EQ(string_store_view().list_count, e->list_index + 1);
  EXPECT_EQ(bytes_of(d), "ab");
}

TEST_F(StringValueTest, RelocationCompactsWhenTheHeapIsFull) {
  // Fill most of the heap with released values so relocation must compact.
  StringValue* d = heap_var("d");
  // The blocker directly behind d leaves it only its own byte and 32 spare ones, so the long text
  // cannot be taken in place and d has to move.
  StringValue* blocker = heap_var("b");
  std::vector<StringValue*> junk;
  for (int i = 0; i < 10; ++i) junk.push_back(string_new(100000, false));
  // The ten values before this one take 10 x 100032 = 1000320 of the 1048576 bytes. Because last
  // stays live above them, freeing them does not lower the top, and their space comes back only
  // through compaction.
  StringValue* last = heap_var("last");
  for (StringValue* v : junk) string_free(v);
  std::string text(60000, 'r');
  StringValue* s = heap_var(text);
  size_t size_before = string_store_view().heap_size;
  std::string longer(500000, 'L');
  string_assign(d, string_literal(longer.data(), static_cast<int32_t>(longer.size())));
  EXPECT_EQ(bytes_of(d), longer);
  EXPECT_EQ(bytes_of(blocker), "b");
  EXPECT_EQ(bytes_of(last), "last");
  EXPECT_EQ(bytes_of(s), text);
  EXPECT_EQ(string_store_view().heap_size, size_before) << "compaction made room without growth";
}

struct FixedCase {
  std::string source;
  std::string expected;
};

TEST_F(StringValueTest, FixedLengthAssignPadsOrCuts) {
  const FixedCase cases[] = {
      {"abc", "abc" + std::string(77, ' ')},
      {std::string(100, 'x'), std::string(80, 'x')},
      {"", std::string(80, ' ')},
      {std::string(80, 'y'), std::string(80, 'y')},
  };
  uint8_t storage[82];
  // Two guard bytes behind the 80 of the value; the 100-byte source would overwrite them if the
  // copy were not cut.
  storage[80] = storage[81] = '!';
  for (const FixedCase& c : cases) {
    StringValue* fixed = string_fixed(storage, 80, false);
    uint32_t mark = temporary_mark();
    StringValue* s = heap_temp(c.source);
    EXPECT_EQ(string_assign(fixed, s), fixed);
    EXPECT_EQ(bytes_of(fixed), c.expected) << "source length " << c.source.size();
    EXPECT_EQ(fixed->length, 80);
    EXPECT_EQ(storage[80], '!') << "nothing written past the storage";
    EXPECT_EQ(temporary_mark(), mark) << "the source temporary was released";
    // Gives back the descriptor only; the storage belongs to the test and is used again for the
    // next case.
    string_free(fixed);
  }
}

TEST_F(StringValueTest, FixedLengthSourceAssignsByCopy) {
  uint8_t storage[4] = {'w', 'x', 'y', 'z'};
  StringValue* fixed_tmp = string_fixed(storage, 4, true);
  StringValue* d = heap_var("");
  // The bytes of a fixed temporary are the caller's storage, not heap space, so they cannot be
  // handed over like those of a heap temporary. They are copied, and the descriptor is still
  // consumed.
  string_assign(d, fixed_tmp);
  EXPECT_EQ(bytes_of(d), "wxyz");
  EXPECT_NE(d->text, storage);
  EXPECT_EQ(temporary_mark(), 1u);
}

// --- concatenation, trims, comparisons --------------------------------------

TEST_F(StringValueTest, ConcatWithEmptyReturnsTheOtherOperand) {
  StringValue* a = heap_var("abc");
  StringValue* empty_tmp = heap_temp("");
  // The result may be an operand itself, even a variable, so a caller cannot count on getting a
  // new temporary and must not change the result in place without looking at its marks.
  EXPECT_EQ(string_concat(a, empty_tmp), a);
  EXPECT_EQ(string_concat(empty_tmp, a), a);
  EXPECT_EQ(string_concat(string_empty_shared(), a), a);
  StringValue* lit = string_literal_c("lit");
  EXPECT_EQ(string_concat(lit, string_empty_shared()), lit);
  EXPECT_EQ(temporary_mark(), 3u) << "the empty operand is not released";
  EXPECT_EQ(empty_tmp->temp_index, 1u);
}

TEST_F(StringValueTest, ConcatMakesATemporaryAndConsumesTemporaries) {
  StringValue* var = heap_var("var");
  uint32_t mark = temporary_mark();
  StringValue* r = string_concat(string_literal_c("lit-"), var);
  EXPECT_EQ(bytes_of(r), "lit-var");
  EXPECT_EQ(r->temporary, 1);
  EXPECT_EQ(bytes_of(var), "var");
  StringValue* r2 = string_concat(r, heap_temp("-tmp"));
  EXPECT_EQ(bytes_of(r2), "lit-var-tmp");
  // Only the result is still registered: freeing it empties the list to the mark.
  string_free(r2);
  EXPECT_EQ(temporary_mark(), mark);
}

TEST_F(StringValueTest, ConcatAcrossGrowthReadsTheMovedBytes) {
  StringValue* a = heap_var(std::string(600000, 'a'));
  StringValue* b = heap_var(std::string(400000, 'b'));
  // The operands and their spare bytes already fill about 1000000 of the 1048576 bytes, so making
  // room for the result moves both of them. The copy has to take their text pointers after the
  // allocation, not before.
  StringValue* r = string_concat(a, b);
  EXPECT_GT(string_store_view().heap_size, 1048576u);
  EXPECT_EQ(bytes_of(r), std::string(600000, 'a') + std::string(400000, 'b'));
}

struct TrimCase {
  std::string input;
  std::string left;
  std::string right;
};

TEST_F(StringValueTest, TrimsRemoveOnlySpacesAtTheirEnd) {
  const TrimCase cases[] = {
      {"   ", "", ""},
      {"  a b  ", "a b  ", "  a b"},
      {"abc", "abc", "abc"},
      {"\tx\t", "\tx\t", "\tx\t"},
      {"\rx\r ", "\rx\r ", "\rx\r"},
      {std::string(" \0 ", 3), std::string("\0 ", 2), std::string(" \0", 2)},
      {"", "", ""},
      // Long runs, as in a padded 80-byte line, cross several 8-byte words.
      {"abc" + std::string(77, ' '), "abc" + std::string(77, ' '), "abc"},
      {std::string(17, ' ') + "x" + std::string(9, ' '), "x" + std::string(9, ' '), std::string(17, ' ') + "x"},
      {std::string(16, ' '), "", ""},
      {std::string(7, ' ') + "\t" + std::string(8, ' '), "\t" + std::string(8, ' '), std::string(7, ' ') + "\t"},
  };
  for (const TrimCase& c : cases) {
    // Four kinds of input: literal, heap temporary, variable, fixed temporary.
    uint8_t storage[96];
    std::memcpy(storage, c.input.data(), c.input.size());
    StringValue* var = heap_var(c.input);
    StringValue* inputs[] = {string_literal(c.input.data(), static_cast<int32_t>(c.input.size())),
                             heap_temp(c.input), var,
                             string_fixed(storage, static_cast<int32_t>(c.input.size()), true)};
    for (StringValue* in : inputs) {
      EXPECT_EQ(bytes_of(string_trim_left(in)), c.left) << "[" << c.input << "]";
    }
    // A fresh set of inputs is needed because the left trims may have changed or consumed the
    // temporaries of the first one. Only var is used twice.
    StringValue* inputs2[] = {string_literal(c.input.data(), static_cast<int32_t>(c.input.size())),
                              heap_temp(c.input), var,
                              string_fixed(storage, static_cast<int32_t>(c.input.size()), true)};
    for (StringValue* in : inputs2) {
      EXPECT_EQ(bytes_of(string_trim_right(in)), c.right) << "[" << c.input << "]";
    }
    EXPECT_EQ(bytes_of(var), c.input) << "a variable is never changed by a trim";
    // Trimming a fixed temporary may move its descriptor's view of the text but must leave the
    // caller's bytes alone.
    EXPECT_EQ(std::memcmp(storage, c.input.data(), c.input.size()), 0);
    release_temporaries(1, 0);
  }
}

TEST_F(StringValueTest, RightTrimFindsTheLastOtherByteAtEveryPlace) {
  // One byte that is not a space (or none) at every place of texts of every
  // length up to past an 80-byte line; the bytes before it vary too.
  for (int length = 0; length <= 100; ++length) {
    for (int last = -1; last < length; ++last) {
      // 0xA0 differs from a space (0x20) only in its top bit, and 0 is a byte a text may hold, so
      // a search that handles several bytes at once has to tell both from a space.
      for (uint8_t mark : {uint8_t{'x'}, uint8_t{'\t'}, uint8_t{0}, uint8_t{0xA0}}) {
        std::string text(static_cast<size_t>(length), ' ');
        for (int i = 0; i < last; i += 3) text[static_cast<size_t>(i)] = 'a';
        if (last >= 0) text[static_cast<size_t>(last)] = static_cast<char>(mark);
        const std::string expected = text.substr(0, static_cast<size_t>(last + 1));
        StringValue* r = string_trim_right(heap_temp(text));
        ASSERT_EQ(bytes_of(r), expected) << "length " << length << ", last " << last;
        release_temporaries(1, 0);
      }
    }
  }
}

TEST_F(StringValueTest, InPlaceTrimOfAFixedValueLeavesTheBytesOfAssigningItsTrims) {
  // Every split of a fixed value into leading spaces, kept bytes (with inner
  // spaces and bytes that are not spaces, such as tabs) and trailing spaces,
  // for lengths around the 80-byte line: the in-place trim must leave what
  // assigning the value's trims back to it leaves, and make no temporary.
  for (int length : {0, 1, 2, 7, 16, 17, 63, 64, 65, 80}) {
    for (int lead = 0; lead <= length; lead += (length > 20 ? 7 : 1)) {
      for (int kept = 0; lead + kept <= length; kept += (length > 20 ? 5 : 1)) {
        std::string text(static_cast<size_t>(length), ' ');
        for (int i = 0; i < kept; ++i) {
          const char pattern[] = "a\tb c";
          text[static_cast<size_t>(lead + i)] = pattern[i % 5];
        }
        // The fourth pattern byte is a space, so a kept part could end in one. The forced 'z'
        // makes lead + kept the true end of the text, which the known ends below rely on.
        if (kept > 0) text[static_cast<size_t>(lead + kept - 1)] = 'z';
        std::vector<uint8_t> model_storage(text.begin(), text.end());
        model_storage.push_back('#');  // a guard byte past each value
        StringValue* model = string_fixed(model_storage.data(), length, false);
        // The slow way that serves as the model: both trims make temporaries from the fixed value,
        // and the assignment pads the result with spaces to the full length.
        string_assign(model, string_trim_left(string_trim_right(model)));
        release_temporaries(1, 0);
        // For a value of spaces only, find_last_not_of() gives npos, and npos + 1 wraps to 0, so
        // the expected text is empty.
        const std::string trimmed = bytes_of(model).substr(0, bytes_of(model).find_last_not_of(' ') + 1);
        // Not knowing where the spaces start, and knowing it at the text's
        // end, past it, or beyond the value.
        for (int known_end : {-1, lead + kept, (lead + kept + length) / 2, length, length + 5}) {
          std::vector<uint8_t> storage(text.begin(), text.end());
          storage.push_back('#');
          StringValue* fixed = string_fixed(storage.data(), length, false);
          const uint32_t temporaries = temporary_count_now;
          // known_end is a hint that everything from there on is spaces, with -1 for no hint. For
          // length 80, lead 7 and kept 5 the hints are -1, 12, 46, 80 and 85, and each must give
          // the same bytes and return 5, while the length of the value stays 80.
          const int32_t kept_length = string_trim_fixed_in_place(fixed, known_end);
          EXPECT_EQ(temporary_count_now, temporaries);
          ASSERT_EQ(bytes_of(fixed), bytes_of(model)) << "[" << text << "] known end " << known_end;
          EXPECT_EQ(kept_length, static_cast<int32_t>(trimmed.size())) << "[" << text << "]";
          EXPECT_EQ(storage.back(), '#') << "wrote past the value: [" << text << "]";
          EXPECT_EQ(fixed->length, length);
        }
      }
    }
  }
}

TEST_F(StringValueTest, ViewsAreSourcesThatNoListKnows) {
  const char text[] = "view";
  // The view is a plain local object that points at the caller's bytes, without any list entry.
  // Assigning from it has to copy, since there is nothing in the store to hand over or give back.
  StringValue view = string_view_of(text, 4);
  const uint32_t temporaries = temporary_count_now;
  StringValue* var = heap_var("a longer value");
  string_assign(var, &view);
  EXPECT_EQ(bytes_of(var), "view");
  EXPECT_EQ(view.temporary, 0);
  EXPECT_EQ(view.temp_index, 0u);
  EXPECT_EQ(temporary_count_now, temporaries);
  EXPECT_EQ(view.text, reinterpret_cast<const uint8_t*>(text)) << "a view is never consumed";
}

TEST_F(StringValueTest, TrimsReturnTheSameValueWhenNothingIsCut) {
  StringValue* var = heap_var("no spaces");
  EXPECT_EQ(string_trim_left(var), var);
  EXPECT_EQ(string_trim_right(var), var);
  StringValue* lit = string_literal_c("x ");
  EXPECT_EQ(string_trim_left(lit), lit);
  StringValue* lit2 = string_literal_c(" x");
  EXPECT_EQ(string_trim_right(lit2), lit2);
}

TEST_F(StringValueTest, TrimmingATemporaryAdjustsItsDescriptorOnly) {
  StringValue* t = heap_temp("   abc   ");
  uint8_t* text = t->text;
  size_t top_before = top();
  EXPECT_EQ(string_trim_left(t), t);
  // Cutting at the left only moves the text pointer forward by the three spaces and cutting at the
  // right only shortens the length. No byte is moved, and the heap top stays.
  EXPECT_EQ(t->text, text + 3);
  EXPECT_EQ(string_trim_right(t), t);
  EXPECT_EQ(bytes_of(t), "abc");
  EXPECT_EQ(top(), top_before);
}

TEST_F(StringValueTest, TrimmingAVariableGivesANewTemporary) {
  StringValue* var = heap_var("  v  ");
  StringValue* r = string_trim_left(var);
  EXPECT_NE(r, var);
  EXPECT_EQ(r->temporary, 1);
  EXPECT_EQ(var->temp_index, 0u);
  StringValue* lit = string_literal_c("  w");
  uint32_t lit_index = lit->temp_index;
  StringValue* r2 = string_trim_left(lit);
  EXPECT_EQ(bytes_of(r2), "w");
  EXPECT_EQ(r2->read_only, 0);
  // The literal was the last temporary, so had it been released first, the new value would have
  // taken its entry. The index after it shows that the source was still registered while the
  // result was made.
  EXPECT_EQ(r2->temp_index, lit_index + 1);
}

struct EqualCase {
  std::string a;
  std::string b;
  // Truth is -1 and false is 0, so the results are compared with these exact values and not just
  // tested for being non-zero.
  int32_t equal;
};

TEST_F(StringValueTest, EqualityComparesLengthThenBytes) {
  const EqualCase cases[] = {
      {"abc", "abc", -1}, {"abc", "abc ", 0}, {"", "", -1},          {"abc", "abd", 0},
      {"a", "", 0},       {std::string("a\0b", 3), std::string("a\0c", 3), 0},
  };
  for (const EqualCase& c : cases) {
    StringValue* a = heap_temp(c.a);
    StringValue* b = string_literal(c.b.data(), static_cast<int32_t>(c.b.size()));
    uint32_t mark = temporary_mark();
    EXPECT_EQ(string_equal(a, b), c.equal) << c.a << "|" << c.b;
    EXPECT_EQ(string_not_equal(a, b), c.equal == -1 ? 0 : -1);
    EXPECT_EQ(temporary_mark(), mark) << "comparisons consume nothing";
    EXPECT_EQ(bytes_of(a), c.a);
  }
}

TEST_F(StringValueTest, UpperChangesOnlyAsciiLowerCase) {
  // The backquote and the opening brace are the neighbours of a and z in ASCII, which catches a
  // range that is one too wide at either end. The byte 0xE4 lies outside ASCII and must pass
  // unchanged.
  std::string in = "abz AZ {`\xe4@09";
  StringValue* t = heap_temp(in);
  EXPECT_EQ(string_upper(t), t) << "a heap temporary is changed in place";
  EXPECT_EQ(bytes_of(t), "ABZ AZ {`\xe4@09");
  StringValue* var = heap_var("mixed Case");
  StringValue* r = string_upper(var);
  EXPECT_NE(r, var);
  EXPECT_EQ(bytes_of(r), "MIXED CASE");
  EXPECT_EQ(bytes_of(var), "mixed Case");
  StringValue* lit = string_literal_c("lit");
  EXPECT_EQ(bytes_of(string_upper(lit)), "LIT");
  EXPECT_EQ(string_upper(string_empty_shared()), string_empty_shared());
}

TEST_F(StringValueTest, RightTakesTheLastBytes) {
  struct Case {
    int32_t n;
    std::string expected;
  } cases[] = {{0, ""}, {2, "ef"}, {6, "abcdef"}, {99, "abcdef"}, {-4, ""}};
  StringValue* var = heap_var("abcdef");
  // Counts above the length give the whole text and negative ones an empty text, for a variable as
  // well as for a temporary.
  for (const Case& c : cases) {
    EXPECT_EQ(bytes_of(string_right(var, c.n)), c.expected) << c.n;
    EXPECT_EQ(bytes_of(string_right(heap_temp("abcdef"), c.n)), c.expected) << c.n;
  }
  EXPECT_EQ(string_right(var, 6), var);
  EXPECT_EQ(bytes_of(var), "abcdef");
}

TEST_F(StringValueTest, MidFollowsItsStartAndLengthRules) {
  struct Case {
    int32_t start;
    int32_t length;
    bool given;
    std::string expected;
  } cases[] = {
      {1, 3, true, "abc"},  {2, 2, true, "bc"},   {5, 10, true, "ef"},   {0, 3, true, "ab"},
      {-1, 3, true, "a"},   {-2, 3, true, ""},    {7, 1, true, ""},      {3, 0, true, ""},
      {6, 1, true, "f"},    {3, 0, false, "cdef"}, {0, 0, false, "abcdef"}, {7, 0, false, ""},
      {-5, 0, false, "abcdef"}, {1, 2147483647, true, "abcdef"}, {-2147483647, 5, true, ""},
      {2147483647, 0, false, ""},
  };
  StringValue* var = heap_var("abcdef");
  // Positions start at 1, and a length counts from the given start even where no bytes exist:
  // start 0 with length 3 covers positions 0, 1 and 2 and gives "ab". Without a length, a start
  // below 1 gives the whole text. Start 1 with length 2147483647 would overflow 32 bits if the end
  // were computed as a plain sum.
  for (const Case& c : cases) {
    EXPECT_EQ(bytes_of(string_mid(var, c.start, c.length, c.given)), c.expected)
        << c.start << "," << c.length << "," << c.given;
    EXPECT_EQ(bytes_of(string_mid(heap_temp("abcdef"), c.start, c.length, c.given)), c.expected)
        << c.start << "," << c.length << "," << c.given;
  }
  EXPECT_EQ(string_mid(var, 1, 6, true), var);
  EXPECT_EQ(bytes_of(var), "abcdef");
}

// --- static memory and exhaustion -------------------------------------------

TEST_F(StringValueTest, StaticMemoryIsBumpAllocatedInGrowingBlocks) {
  auto* a = static_cast<uint8_t*>(static_alloc(100));
  auto* b = static_cast<uint8_t*>(static_alloc(28));
  EXPECT_EQ(b, a + 100);
  std::memset(a, 1, 128);
  // A request that does not fit starts a block of size + 2 x the previous.
  auto* big = static_cast<uint8_t*>(static_alloc(2000000));
  // The request does not fit in what is left of the first block, so the new one has 2000000 +
  // 2097152 = 4097152 bytes. Blocks are added, never moved, so pointers from static_alloc() stay
  // valid, unlike text pointers into the heap.
  EXPECT_EQ(string_store_view().static_block_size, 2000000u + 2 * 1048576u);
  std::memset(big, 2, 2000000);
  auto* after = static_cast<uint8_t*>(static_alloc(8));
  EXPECT_EQ(after, big + 2000000);
  EXPECT_EQ(a[127], 1) << "the old block keeps what it holds";
}

TEST_F(StringValueTest, ImpossibleLengthIsTheHeapCriticalError) {
  try {
    // The length is one more than an int32_t can hold. The handler set by the fixture turns the
    // process exit into an exception, so the FAIL() below is reached only if the call returns.
    string_new(0x80000000u, true);
    FAIL() << "the process should have ended";
  } catch (const ProcessExited& e) {
    EXPECT_EQ(e.status, 0);
  }
  auto calls = boxer.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "Out of memory");
  EXPECT_EQ(calls[0].caption, "Critical Error #12");
  EXPECT_EQ(calls[0].buttons, BoxButtons::Ok);
}

TEST_F(StringValueTest, InitStartsAfresh) {
  heap_var("x");
  string_literal("y", 1);
  strings_init();
  StringStoreView view = string_store_view();
  EXPECT_EQ(view.temp_count, 1u);
  EXPECT_EQ(view.list_count, 2u);
  // The shared empty text takes 0 + 32 bytes and the shared blank 1 + 32, so a fresh heap has its
  // top at 65.
  EXPECT_EQ(view.heap_top, 32u + 1 + 32);
  EXPECT_EQ(view.released_descriptors, 0u);
}

}  // namespace
}  // namespace facetor
