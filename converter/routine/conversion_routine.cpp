// The routine is a fixed sequence of numbered statements. Every statement
// runs in the same frame: its operations (each does nothing while an error is
// pending), then the release of the temporaries it made, then, when the event
// flag is set, the checkpoint with its number. The numbers are the lines the
// error dialog shows; they are written beside each statement below.

#include "converter/routine/conversion_routine.h"

#include <cstring>

#include "console/input_statement.h"
#include "console/screen_print.h"
#include "converter/fast_path/bulk_scan.h"
#include "converter/routine/conversion_variables.h"
#include "converter/routine/end_program.h"
#include "converter/routine/hand_over.h"
#include "converter/routine/routine_channels.h"
#include "converter/text/obj_text.h"
#include "files/channels.h"
#include "runtime/errors.h"
#include "runtime/fpu.h"
#include "runtime/number_text.h"
#include "runtime/process_flags.h"
#include "runtime/string_value.h"

namespace facetor {

namespace {

// Passes of the scan loop between two updates of the bytes read.
constexpr uint32_t kProgressPasses = 4096;

ConversionProgress progress;

struct Routine {
  uint32_t mark = 0;  // the temporary mark taken on entry
  ConversionVariables* v = nullptr;

  // The statement frame's tail: release the statement's temporaries, then
  // report or dispatch when the event flag is set. Inlined: it follows every
  // statement, and the call would cost more than the test.
  [[gnu::always_inline]] void end(uint32_t number) const {
    release_temporaries(mark, 0);
    if (error_state().event_flag.load(std::memory_order_relaxed)) checkpoint(number);
  }

  // An extra checkpoint some statements have before they run.
  static void checkpoint_before(uint32_t number) {
    if (error_state().event_flag.load(std::memory_order_relaxed)) checkpoint(number);
  }

  // Prints a text on the screen and ends the line.
  static void print(StringValue* text) {
    StringValue* shown = string_new(0, false);
    string_assign(shown, text);
    if (!error_pending()) {
      fit_to_line(shown);
      screen_print(shown, 0);
      string_free(shown);
      screen_print(string_empty_shared(), 1);
    }
  }
  static void print(const char* text) { print(string_literal_c(text)); }
  static void print_empty_line() { screen_print(string_empty_shared(), 1); }

  // Shows "? " and reads one line into a text variable; a shutdown seen by
  // the input parks the program thread.
  static void prompt(StringValue* into) {
    screen_print(string_literal("? ", 2), 0);
    input_statement(into);
    if (process_flags().shutdown_flag.load(std::memory_order_relaxed)) park_program_thread();
  }

  // One item of a file print statement to channel 12; skipped while an
  // error is pending.
  static void write(StringValue* item, bool last) {
    if (!error_pending()) channel_print(kObjChannel, item, 0, 0, last ? 1 : 0);
  }
  // A constant item is printed from a view of its bytes: it needs no
  // descriptor of the temporary list.
  static void write(const char* item, bool last = false) {
    StringValue view = string_view_of(item, static_cast<int32_t>(std::strlen(item)));
    write(&view, last);
  }
  // Numbers are written in their text form without the sign blank, laid out
  // by the OBJ text's own function (obj_text.h) after a blank of the item's
  // own: the same item as the trims of the number's text value, without
  // making that value.
  static void write(float number, bool last = false) {
    char text[1 + kNumberTextCapacity] = {' '};
    write_number_text(text + 1, obj_text::put_single(text + 1, number), last);
  }
  static void write(int32_t number, bool last = false) {
    char text[1 + kNumberTextCapacity] = {' '};
    write_number_text(text + 1, obj_text::put_i32(text + 1, number), last);
  }
  static void write_number_text(const char* text, const char* end, bool last) {
    StringValue view = string_view_of(text, static_cast<int32_t>(end - text));
    write(&view, last);
  }

  // What the routine knows of line_buffer between its statements, so that
  // the padding of the 80-byte value is not written or looked through again
  // and again: its bytes from spaces_from on are spaces (-1: not known), and
  // after a trim, line_buffer is its first line_kept bytes followed by
  // spaces. Only these statements write line_buffer.
  int32_t spaces_from = -1;
  int32_t line_kept = 0;

  // Reads the next line of channel 13 into line_buffer. A read that leaves
  // line_buffer as it was leaves what is known of it too.
  void read_line() {
    if (!error_pending()) {
      const int32_t stored = channel_line_read(kDxfChannel, v->line_buffer, spaces_from);
      if (stored >= 0) spaces_from = stored;
    }
    after_line_read();
  }
  // line_buffer = left trim of right trim of line_buffer (a fixed-length
  // value, so the trim is done in its own bytes).
  void trim_line() {
    line_kept = string_trim_fixed_in_place(v->line_buffer, spaces_from);
    spaces_from = line_kept;
  }
  // entity_name = left trim of right trim of line_buffer. Right after
  // trim_line that is the trimmed text where it stands.
  void take_entity_name() const {
    StringValue trimmed = string_view_of(v->line_buffer->text, line_kept);
    string_assign(v->entity_name, &trimmed);
  }
  // The number of the line just trimmed, stored in single precision (rounded
  // to nearest, ties to even). The padding spaces after the trimmed text are
  // blanks that the number reading ignores, so they are left out of it.
  float line_number() const {
    StringValue trimmed = string_view_of(v->line_buffer->text, line_kept);
    return number_to_single(text_to_number(&trimmed));
  }

  // Three statements reading a group code or a value: read, trim, convert.
  void read_number(uint32_t first, float& into) {
    read_line();
    end(first);
    trim_line();
    end(first + 1);
    into = line_number();
    end(first + 2);
  }

  // Eighteen statements reading one corner from its first group code on:
  // code1 and x, code2 and y, code3 and z, three statements each.
  void read_corner(uint32_t first, float& x, float& y, float& z) {
    read_number(first, v->code1);
    read_number(first + 3, x);
    read_number(first + 6, v->code2);
    read_number(first + 9, y);
    read_number(first + 12, v->code3);
    read_number(first + 15, z);
  }

  // write to 12: head, a, " ", b, " ", c (the newline flag with c), the items
  // gathered into one text laid out by the OBJ text (obj_text.h) and printed
  // with one call instead of one per item. The file gets the same bytes and
  // the channel the same column as when the items are printed one by one
  // (none of them holds a CR or an LF). "v " lines carry singles, "f " lines
  // doubles.
  static void write_vertex(float x, float y, float z) {
    if (error_pending()) return;
    char text[obj_text::kRoutineVertexRoom];
    print_with_line_end(text, obj_text::put_vertex_text(text, x, y, z));
  }
  static void write_face(double a, double b, double c) {
    if (error_pending()) return;
    char text[obj_text::kRoutineFaceRoom];
    print_with_line_end(text, obj_text::put_face_text(text, a, b, c));
  }
  static void print_with_line_end(const char* text, const char* end) {
    StringValue view = string_view_of(text, static_cast<int32_t>(end - text));
    channel_print(kObjChannel, &view, 0, 0, 1);
  }
};

}  // namespace

ConversionProgress& conversion_progress() { return progress; }

void run_conversion(const BulkPathOptions& bulk) {
  static bool precision_set = false;
  if (!precision_set) {
    set_extended_precision();
    precision_set = true;
  }
  install_fpe_handler();
  Routine r;
  r.mark = temporary_mark();
  r.v = allocate_conversion_variables();
  ConversionVariables& v = *r.v;
  progress.faces_written.store(0, std::memory_order_relaxed);
  progress.faces_seen.store(0, std::memory_order_relaxed);
  progress.dxf_bytes.store(0, std::memory_order_relaxed);
  bulk_path_start_run(bulk);
  check_hand_over();

  // 6 to 49: declarations, only the statement frame.
  for (uint32_t n : {6u, 7u, 8u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 18u, 19u}) r.end(n);
  for (uint32_t n = 21; n <= 49; ++n) r.end(n);

  r.end(51);  // a constant text assigned to a variable nothing reads
  r.print(" ");
  r.end(53);
  r.print(string_concat(string_literal_c("Software by "), string_literal_c(kObjAuthor)));
  r.end(54);
  r.print("Input files and output files must be 8 character prefix and ");
  r.end(55);
  r.print("3 character suffix (DOS standard). ");
  r.end(56);
  r.print(" Beta software use at your own risk.");
  r.end(57);
  r.print(" ");
  r.end(58);
  r.print_empty_line();
  r.end(60);
  r.print(" Convert AutoCAD (.DXF) file to Wavefront Object file (.OBJ).");
  r.end(61);
  r.print_empty_line();
  r.end(62);
  r.print(" ENTER AutoCAD (.DXF) file: ");
  r.end(63);
  r.prompt(v.dxf_name);
  r.end(64);
  r.print(" ENTER Wavefront Object file (.OBJ): ");
  r.end(65);
  r.prompt(v.obj_name);
  r.end(66);
  r.print_empty_line();
  r.end(67);
  r.print_empty_line();
  r.end(68);

  // Opening the output empties it. A name that names the DXF file itself
  // would destroy the drawing before it is read: refuse it as a permission
  // failure instead.
  if (!error_pending() && channel_names_same_file(v.obj_name, v.dxf_name)) {
    raise_error(kErrPermissionDenied);
  }
  channel_open(v.obj_name, kModeOutput, kAccessWrite, 0, kObjChannel, 0, 0);
  r.end(70);
  channel_open(v.dxf_name, kModeInput, kAccessRead, 0, kDxfChannel, 0, 0);
  r.end(71);
  v.face_count = 0;
  r.end(73);
  for (uint32_t n = 74; n <= 78; ++n) r.end(n);  // variables nothing reads

  r.write(kObjHeaderHead);
  r.write(kObjAuthor);
  r.write(kObjHeaderTail, true);
  r.end(82);

  // The scan loop: one pass per line that is not part of a recognised face.
  uint32_t progress_countdown = kProgressPasses;
  for (;;) {
    // Whole passes done on the buffered bytes where they can be; the pass
    // they stop before is left to the statements below.
    if (bulk_scan_passes(v, &r.line_kept) != 0) r.spaces_from = r.line_kept;
    r.end(84);
    r.checkpoint_before(85);
    r.read_line();
    r.end(85);
    r.trim_line();
    r.end(86);
    r.take_entity_name();
    r.end(87);
    StringValue face_name = string_view_of("3DFACE", 6);
    bool face = string_equal(v.entity_name, &face_name) != 0;
    r.end(88);
    if (face) {
      progress.faces_seen.store(progress.faces_seen.load(std::memory_order_relaxed) + 1,
                                std::memory_order_relaxed);
      r.read_line();  // the group after "3DFACE" (usually the layer), skipped
      r.end(90);
      r.read_line();
      r.end(91);
      r.read_corner(92, v.x1, v.y1, v.z1);  // 92 to 109
      if (v.code1 == 10 && v.code2 == 20 && v.code3 == 30) v.corner_count = 1;
      r.end(110);
      r.end(111);

      r.read_corner(114, v.x2, v.y2, v.z2);  // 114 to 131
      if (v.code1 == 11 && v.code2 == 21 && v.code3 == 31) v.corner_count = v.corner_count + 1;
      r.end(132);
      r.end(133);

      r.read_corner(136, v.x3, v.y3, v.z3);  // 136 to 153
      if (v.code1 == 12 && v.code2 == 22 && v.code3 == 32) v.corner_count = v.corner_count + 1;
      r.end(154);
      r.end(155);

      bool whole = v.corner_count == 3;
      r.end(165);
      if (whole) {
        r.write_vertex(v.x1, v.y1, v.z1);
        r.end(167);
        r.write_vertex(v.x2, v.y2, v.z2);
        r.end(168);
        r.write_vertex(v.x3, v.y3, v.z3);
        r.end(169);
        v.vertex_count = v.vertex_count + 3;
        r.end(170);
        // Added in unsigned arithmetic: past 2^31 faces the count wraps
        // instead of being undefined.
        v.face_count = static_cast<int32_t>(static_cast<uint32_t>(v.face_count) + 1u);
        progress.faces_written.store(v.face_count, std::memory_order_relaxed);
        r.end(171);
      }
      v.corner_count = 0;
      r.end(173);
    }
    // 175: the foot of the loop. Its frame runs only on leaving.
    if (--progress_countdown == 0) {
      progress_countdown = kProgressPasses;
      progress.dxf_bytes.store(channel_position(kDxfChannel), std::memory_order_relaxed);
    }
    if (channel_eof(kDxfChannel) == 0 && !error_pending()) continue;
    progress.dxf_bytes.store(channel_position(kDxfChannel), std::memory_order_relaxed);
    r.end(175);
    break;
  }
  bulk_path_end_scan();

  channel_close(kDxfChannel, 1);
  r.end(176);
  r.write(kObjCountHead);
  r.write(v.vertex_count);
  r.write(kObjVerticesTail, true);
  r.end(178);
  r.write(kObjNormalsLine, true);
  r.end(179);
  v.face_vertex = 1;
  r.end(181);
  // 182 to 185: the face-line loop over a double counter, limit face_count.
  r.end(182);
  const long double limit = v.face_count;
  v.face_number = 1;
  for (;;) {
    bulk_face_line_passes(v, limit);  // whole passes in the output buffer
    if (!(static_cast<long double>(v.face_number) <= limit)) break;
    r.write_face(v.face_vertex, v.face_vertex + 1, v.face_vertex + 2);
    r.end(183);
    v.face_vertex = v.face_vertex + 3;
    r.end(184);
    r.end(185);
    v.face_number = v.face_number + 1;
  }
  r.write(kObjCountHead);
  r.write(v.face_count);
  r.write(kObjElementsTail, true);
  r.end(186);
  r.checkpoint_before(188);
  channel_close(kObjChannel, 1);
  r.end(188);
  r.print(" Done ! ");
  r.end(190);
  end_program();  // 192
}

}  // namespace facetor
