// The group reader on several threads: once the part of the drawing it
// needs first (HEADER, TABLES, BLOCKS) is read on the calling thread, the
// text from the ENTITIES section on is read ahead in windows of a few MiB
// (sequential reads of the source, so that a pipe works as a file does: the
// calling thread reads, the workers read the groups), each window cut into
// pieces at the "0" lines followed by an entity's name found a piece size
// apart, and each piece read by a worker into the records of its OBJ lines
// (piece_reader.h).
//
// Invariant of the taking: the whole-file run reads the groups in order, as
// with one thread, and takes a piece only where it stands at the piece's
// first byte at a "0" group of the ENTITIES section with the entity before
// it ended and no mesh open, which is where the piece's reading started
// from; it then goes on where the piece ended, as if it had read it. Where
// a found start was no such place, or a piece stopped short (a fault, the
// end of its window, an INSERT too large), the whole-file run reads the
// groups itself up to the next piece it meets. So the records, the faults
// and the outcome are those of one thread, and no window is read twice.
//
// The records go to the workers too: every so often (a new window, a full
// batch of the calling thread's own records) the run's records so far are
// sealed as an epoch, whose text the next batch of the workers makes (each
// run of records from the state the calling thread found for it: the
// vertex numbers before it, the group and colour written last) while the
// batch writes the epoch before in order, in the writer's chunks. Three
// windows, three epochs and one batch are in flight at most:
//   batch k: the pieces of window k + 1, the text of epoch k, the writing
//            of epoch k - 1; meanwhile the calling thread takes the pieces
//            of window k and reads window k + 2.
//
// The windows start once the ENTITIES section has run on for a few windows
// shared by the workers (a file shorter than that is read as with one job).
// When the pieces cannot pay (the text ends within the first window, the
// workers are in use by another conversion) the windows are read on the
// calling thread alone and the writer keeps its own thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "converter/drawing/any_layout_reader.h"
#include "converter/drawing/block_table.h"
#include "converter/drawing/drawing_output.h"
#include "converter/drawing/drawing_reader.h"
#include "converter/drawing/dxf_groups.h"
#include "converter/drawing/dxf_layers.h"
#include "converter/drawing/obj_format.h"
#include "converter/drawing/obj_writer.h"
#include "converter/drawing/piece_reader.h"

namespace facetor {

class ParallelReading : public PieceSupply, public DxfByteFeed, public ObjUnits {
 public:
  ParallelReading(const AnyLayoutOptions& options, ByteSource& source, DxfGroupReader& groups, ObjWriter& writer,
                  LayerTable& layers, BlockTable& blocks, DrawingOutput& drawing);
  // Waits for the workers' batch, if one runs, and gives the workers back.
  ~ParallelReading() override;

  // PieceSupply
  void entities_start(DrawingReader& reader) override;
  void entities_end() override;
  Taken take(const DxfGroup& group, DrawingReader& reader) override;
  // DxfByteFeed
  Region next_region(int64_t from) override;
  // ObjUnits
  bool records_full() override;
  bool drain() override;

  ParallelReading(const ParallelReading&) = delete;
  ParallelReading& operator=(const ParallelReading&) = delete;

 private:
  struct Piece {
    PieceInput in;
    PieceResult result;
  };
  struct ReadAheadWindow {
    std::unique_ptr<uint8_t[]> bytes;
    size_t capacity = 0;
    int64_t offset = 0;  // bytes[0] is this byte of the text
    size_t margin = 0;   // the bytes before its own: copies of the text before it
    size_t count = 0;
    After after = After::kMore;
    bool cut = false;
    bool parsed = false;
    std::vector<std::unique_ptr<Piece>> pieces;
    size_t piece_count = 0;
  };
  // A run of records with the state its text starts from: the calling
  // thread's own records, or a piece's (then `fresh` holds the groups of
  // its new layers).
  struct Unit {
    RecordBuffer own;
    const RecordBuffer* records = nullptr;
    size_t size = 0;
    ObjTextState start;
    std::vector<const std::string*> fresh;
    ObjTextBuffer text;
  };
  struct Epoch {
    std::vector<std::unique_ptr<Unit>> units;
    size_t count = 0;
    Unit& add();
  };
  // The workers' one batch: its items are the writing of `write` (one),
  // the text of each unit of `format`, and each piece of `parse`.
  struct Batch {
    ParallelReading* run = nullptr;
    Epoch* write = nullptr;
    Epoch* format = nullptr;
    ReadAheadWindow* parse = nullptr;
    size_t write_items = 0;
    size_t format_items = 0;
    // Written by the writing item, read by the calling thread after the
    // wait (which the pool orders after every item).
    bool write_failed = false;
    // Set by any item that ran out of memory (relaxed), read by the calling
    // thread after the wait.
    std::atomic<bool> out_of_memory{false};
  };

  static void run_item(void* context, size_t item);
  bool write_epoch(const Epoch& epoch);

  ReadAheadWindow& slot(int64_t number) { return windows_[number % 3]; }
  Region region(const ReadAheadWindow& w) const;
  // Starts the windows where the group reader stands, when the text goes on.
  void start_windows();
  void read_window(ReadAheadWindow& w, std::string_view first, std::string_view before);
  void cut(ReadAheadWindow& w);
  size_t find_start(const ReadAheadWindow& w, size_t from) const;
  void start_batch(ReadAheadWindow* parse, bool text);
  void wait_batch();
  // Ends the filling epoch: the calling thread's records so far become its
  // last unit.
  void seal_epoch();
  void seal_records();
  // A step of the pipeline: the batch waited for, the epoch sealed, the
  // next batch started (with the pieces of `parse`).
  void step(ReadAheadWindow* parse);
  Taken apply(PieceResult& r, const DxfGroup& group, DrawingReader& reader, int64_t window_offset);
  Taken apply_until_stop(PieceResult& r, int64_t stop_at);
  void map_layers(const PieceResult& r, Unit* unit);
  Unit& piece_unit(const PieceResult& r, size_t size);

  const int jobs_;
  const bool quads_;
  const bool y_up_;
  const size_t window_bytes_;
  const size_t piece_bytes_;
  const size_t serial_bytes_;  // of the ENTITIES section read before the windows start
  ParallelCounts* const counts_;
  ByteSource& source_;
  DxfGroupReader& groups_;
  ObjWriter& writer_;
  LayerTable& layers_;
  BlockTable& blocks_;
  DrawingOutput& drawing_;

  bool started_ = false;   // entities_start() came
  int64_t entities_offset_ = 0;  // where the section's entities start
  bool windows_tried_ = false;   // start_windows() ran
  bool windows_on_ = false;  // the group reader reads the windows
  bool parallel_ = false;  // the workers read pieces (and the records are the run's)
  bool cutting_ = false;   // windows are cut into pieces
  bool taking_ = true;     // pieces are taken (until the section ends)
  bool pool_taken_ = false;
  bool drained_ = false;
  bool write_failed_ = false;
  std::optional<KnownLayers> known_;
  std::optional<BlockSnapshot> snapshot_;

  ReadAheadWindow windows_[3];
  int64_t current_ = 0;    // the window the group reader reads
  int64_t read_ = 0;       // the windows read so far
  size_t cursor_ = 0;      // the first piece of the current window not passed
  int64_t next_offset_ = 0;  // the text's next byte to read
  After stream_after_ = After::kMore;
  std::unique_ptr<uint8_t[]> tail_;  // the last bytes read, for the next window's margin
  size_t tail_count_ = 0;

  Epoch epochs_[3];
  uint64_t sealed_ = 0;  // epochs sealed: the filling one is epochs_[sealed_ % 3]
  Batch batch_;
  bool pending_ = false;
};

}  // namespace facetor
