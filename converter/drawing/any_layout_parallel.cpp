#include "converter/drawing/any_layout_parallel.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "runtime/bulk_workers.h"

namespace facetor {

namespace {

// The bytes of the text a window holds of its own.
constexpr size_t kWindowBytes = 2 * 1024 * 1024;
// The bytes before them it holds as well: the line a reader was in when
// it came to the window's start (at most a longest line and its line end),
// and the line before a piece's start found there.
constexpr size_t kMargin = 8 * 1024;
static_assert(kMargin > 2 * kLongestDxfLine + 4);
// The windows start once the ENTITIES section has gone on for this many
// windows' worth of bytes shared by the workers (2 jobs: 4 MiB, 15 jobs: 0.3
// MiB): before, the workers' buffers would cost more than they save (fresh
// memory costs a page fault a page, the threads their start), and a file
// no longer than that is read the one-thread way.
constexpr size_t kSerialWindows = 2;
// The least piece, and how many pieces a job a window has at most.
constexpr size_t kPieceLeast = 16 * 1024;
constexpr size_t kPiecesAJob = 4;
// The most vertices and face lines an INSERT of a piece writes there;
// larger arrays are placed by the whole-file run, where they stream.
constexpr int64_t kInsertBudget = 1 << 16;
// The room the buffers the workers fill are given ahead, on the calling
// thread: a piece's records take less than its bytes and one INSERT's
// array, a run's text less than three times its records. Growing a buffer
// on a worker grows that thread's own heap, which changes the protection of
// pages and stops every thread of the process for a moment; so the workers
// only write where the room was made.
constexpr size_t kRecordsRoom = 16 * 1024;
constexpr size_t kTextAPieceOfRecords = 3;
constexpr size_t kTextRoom = 16 * 1024;

inline bool is_line_end(uint8_t c) { return c == '\r' || c == '\n'; }
inline bool is_blank(uint8_t c) { return c == ' ' || c == '\t'; }

// The first line end at or after i, or count.
size_t line_end_from(const uint8_t* b, size_t i, size_t count) {
  return i + offset_of_first_of(b + i, count - i, '\r', '\n');
}

// The first line start after the line that holds i: past its end and the
// line ends that follow it.
size_t next_line_start(const uint8_t* b, size_t i, size_t count) {
  i = line_end_from(b, i, count);
  while (i < count && is_line_end(b[i])) ++i;
  return i;
}

// Whether the line at i is a "0" group code followed by the name of an
// entity other than those of a polyline's run (VERTEX, SEQEND): a guess at
// an entity's start, which the whole-file run checks.
bool starts_an_entity(const uint8_t* b, size_t i, size_t count) {
  size_t e = line_end_from(b, i, count);
  if (e >= count) return false;
  size_t a = i;
  size_t z = e;
  while (a < z && is_blank(b[a])) ++a;
  while (z > a && is_blank(b[z - 1])) --z;
  if (z - a != 1 || b[a] != '0') return false;
  size_t j = e + 1;
  if (j < count && b[j] == (b[e] == '\r' ? '\n' : '\r')) ++j;
  if (j >= count || is_line_end(b[j])) return false;
  const size_t f = line_end_from(b, j, count);
  if (f >= count) return false;
  a = j;
  z = f;
  while (a < z && is_blank(b[a])) ++a;
  while (z > a && is_blank(b[z - 1])) --z;
  if (a == z) return false;
  bool letter = false;
  for (size_t k = a; k < z; ++k) {
    const uint8_t c = b[k];
    if (c >= 'A' && c <= 'Z') letter = true;
    else if (!((c >= '0' && c <= '9') || c == '_')) return false;
  }
  const std::string_view name(reinterpret_cast<const char*>(b + a), z - a);
  return letter && name != "VERTEX" && name != "SEQEND";
}

}  // namespace

ParallelReading::Unit& ParallelReading::Epoch::add() {
  if (count == units.size()) units.push_back(std::make_unique<Unit>());
  Unit& u = *units[count++];
  u.records = nullptr;
  u.size = 0;
  u.fresh.clear();
  u.text.clear();
  return u;
}

ParallelReading::ParallelReading(const AnyLayoutOptions& options, ByteSource& source, DxfGroupReader& groups,
                                 ObjWriter& writer, LayerTable& layers, BlockTable& blocks, DrawingOutput& drawing)
    : jobs_(options.jobs),
      quads_(options.quads),
      y_up_(options.y_up),
      window_bytes_(options.window_bytes != 0 ? options.window_bytes : kWindowBytes),
      piece_bytes_(options.piece_bytes != 0
                       ? options.piece_bytes
                       : std::max(kPieceLeast, (options.window_bytes != 0 ? options.window_bytes : kWindowBytes) /
                                                   (kPiecesAJob * static_cast<size_t>(std::max(options.jobs, 1))))),
      serial_bytes_(kSerialWindows * window_bytes_ / static_cast<size_t>(std::max(options.jobs - 1, 1))),
      counts_(options.counts),
      source_(source),
      groups_(groups),
      writer_(writer),
      layers_(layers),
      blocks_(blocks),
      drawing_(drawing) {
  batch_.run = this;
}

ParallelReading::~ParallelReading() {
  if (pending_) bulk_workers_wait();
  if (pool_taken_) bulk_workers_give_back();
}

// --- windows --------------------------------------------------------------------

DxfByteFeed::Region ParallelReading::region(const ReadAheadWindow& w) const {
  return Region{w.bytes.get(), w.count, w.offset, w.after};
}

// Reads the window's bytes after `first` (bytes of the text already read,
// which it holds first), with the last bytes before them as its margin.
void ParallelReading::read_window(ReadAheadWindow& w, std::string_view first, std::string_view before) {
  const size_t margin = before.empty() ? std::min(tail_count_, kMargin) : std::min(before.size(), kMargin);
  const size_t capacity = kMargin + std::max(window_bytes_, first.size());
  if (w.capacity < capacity) {
    w.bytes.reset(new uint8_t[capacity]);
    w.capacity = capacity;
  }
  uint8_t* const b = w.bytes.get();
  // (No copy of nothing: an empty view or a tail not yet made has no bytes.)
  if (margin > 0) {
    const uint8_t* const from = before.empty() ? tail_.get() + tail_count_ - margin
                                               : reinterpret_cast<const uint8_t*>(before.data()) + before.size() - margin;
    std::memcpy(b, from, margin);
  }
  if (!first.empty()) std::memcpy(b + margin, first.data(), first.size());
  w.margin = margin;
  w.offset = next_offset_ - static_cast<int64_t>(margin);
  w.count = margin + first.size();
  w.cut = w.parsed = false;
  w.piece_count = 0;
  // Sequential reads until the window is full or the text ends; a byte 26
  // ends it where it stands.
  const size_t want = margin + std::max(window_bytes_, first.size());
  while (stream_after_ == After::kMore && w.count < want) {
    const ptrdiff_t got = source_.read(b + w.count, want - w.count);
    if (got == ByteSource::kStopped) {
      stream_after_ = After::kStopped;
    } else if (got < 0) {
      stream_after_ = After::kFailed;
    } else if (got == 0) {
      stream_after_ = After::kEnd;
    } else {
      const void* stop = std::memchr(b + w.count, 26, static_cast<size_t>(got));
      if (stop != nullptr) {
        w.count = static_cast<size_t>(static_cast<const uint8_t*>(stop) - b);
        stream_after_ = After::kEnd;
      } else {
        const bool short_read = static_cast<size_t>(got) < want - w.count;
        w.count += static_cast<size_t>(got);
        // A pipe that has no more for now: the window is what came.
        if (short_read && !source_.more_ready()) break;
      }
    }
  }
  w.after = stream_after_;
  next_offset_ = w.offset + static_cast<int64_t>(w.count);
  // The last bytes read, for the margin of the next window.
  if (!tail_) tail_.reset(new uint8_t[kMargin]);
  const size_t keep = std::min(w.count, kMargin);
  std::memcpy(tail_.get(), b + w.count - keep, keep);
  tail_count_ = keep;
  ++read_;
  if (counts_ != nullptr) ++counts_->windows;
}

// The first line at or after `from` that starts an entity, or the end.
size_t ParallelReading::find_start(const ReadAheadWindow& w, size_t from) const {
  const uint8_t* const b = w.bytes.get();
  size_t i = from;
  if (i == 0 || !is_line_end(b[i - 1]) || is_line_end(b[i])) i = next_line_start(b, i, w.count);
  while (i < w.count) {
    if (starts_an_entity(b, i, w.count)) return i;
    i = next_line_start(b, i, w.count);
  }
  return w.count;
}

// Pieces from the first entity start of the window's own bytes on, each
// ending where the next starts, the next found a piece size on.
void ParallelReading::cut(ReadAheadWindow& w) {
  w.piece_count = 0;
  w.cut = true;
  w.parsed = false;
  if (!cutting_ || w.count <= w.margin) return;
  size_t s = find_start(w, w.margin);
  while (s < w.count) {
    const size_t next = s + piece_bytes_ < w.count ? find_start(w, s + piece_bytes_) : w.count;
    if (w.piece_count == w.pieces.size()) w.pieces.push_back(std::make_unique<Piece>());
    Piece& p = *w.pieces[w.piece_count++];
    p.in = PieceInput{w.bytes.get(), s,     next,  w.count, &*known_, &*snapshot_,
                      quads_,        y_up_, kInsertBudget};
    p.result.records.clear();  // the piece's records of the window before are no longer wanted
    p.result.records.reserve(next - s + kRecordsRoom);
    s = next;
  }
}

// --- the workers' batches ------------------------------------------------------------

void ParallelReading::run_item(void* context, size_t item) {
  Batch& b = *static_cast<Batch*>(context);
  try {
    if (item < b.write_items) {
      b.write_failed = !b.run->write_epoch(*b.write);
      return;
    }
    item -= b.write_items;
    if (item < b.format_items) {
      Unit& u = *b.format->units[item];
      ObjTextState state = u.start;
      state.fresh_groups = u.fresh.data();
      u.text.clear();
      const uint8_t* records = u.records->data();
      format_obj_records(records, records + u.size, state, u.text);
      return;
    }
    item -= b.format_items;
    Piece& p = *b.parse->pieces[item];
    read_piece(p.in, p.result);
  } catch (const std::bad_alloc&) {
    b.out_of_memory.store(true, std::memory_order_relaxed);
  }
}

bool ParallelReading::write_epoch(const Epoch& epoch) {
  ObjChunks& chunks = writer_.chunks();
  for (size_t k = 0; k < epoch.count; ++k) {
    const Unit& u = *epoch.units[k];
    if (!chunks.append(u.text.data(), u.text.size())) return false;
  }
  return true;
}

void ParallelReading::start_batch(ReadAheadWindow* parse, bool text) {
  Batch& b = batch_;
  if (text) {
    Epoch& e = epochs_[(sealed_ + 2) % 3];
    for (size_t k = 0; k < e.count; ++k) {
      Unit& u = *e.units[k];
      u.text.clear();
      u.text.reserve(kTextAPieceOfRecords * u.size + kTextRoom);
    }
  }
  b.parse = parse != nullptr && parse->piece_count != 0 ? parse : nullptr;
  b.format = text ? &epochs_[(sealed_ + 2) % 3] : nullptr;  // the one sealed last
  b.write = text && !write_failed_ ? &epochs_[(sealed_ + 1) % 3] : nullptr;  // the one before
  b.format_items = b.format != nullptr ? b.format->count : 0;
  b.write_items = b.write != nullptr && b.write->count != 0 ? 1 : 0;
  b.write_failed = false;
  b.out_of_memory.store(false, std::memory_order_relaxed);
  const size_t items = b.write_items + b.format_items + (b.parse != nullptr ? b.parse->piece_count : 0);
  if (counts_ != nullptr && b.parse != nullptr) counts_->pieces += static_cast<int64_t>(b.parse->piece_count);
  if (parse != nullptr && b.parse == nullptr) parse->parsed = true;  // nothing to read in it
  if (items == 0) return;
  bulk_workers_start(jobs_, items, run_item, &b);
  pending_ = true;
}

void ParallelReading::wait_batch() {
  if (!pending_) return;
  bulk_workers_wait();
  pending_ = false;
  Batch& b = batch_;
  if (b.parse != nullptr) b.parse->parsed = true;
  if (b.write_items != 0) b.write->count = 0;  // written
  if (b.write_failed && !write_failed_) {
    write_failed_ = true;
    writer_.units_failed();
  }
  if (b.out_of_memory.load(std::memory_order_relaxed)) throw std::bad_alloc();
}

// --- epochs ---------------------------------------------------------------------

void ParallelReading::seal_records() {
  if (writer_.records().empty()) return;
  Unit& u = epochs_[sealed_ % 3].add();
  u.start = writer_.records_start();
  writer_.seal(u.own);
  u.records = &u.own;
  u.size = u.own.size();
}

void ParallelReading::seal_epoch() {
  seal_records();
  ++sealed_;
  // The epoch that fills now was written by the batch before the one just
  // waited for.
  epochs_[sealed_ % 3].count = 0;
}

void ParallelReading::step(ReadAheadWindow* parse) {
  wait_batch();
  seal_epoch();
  start_batch(parse, true);
}

// --- the whole-file run's side ------------------------------------------------------

void ParallelReading::entities_start(DrawingReader&) {
  if (started_) return;
  started_ = true;
  entities_offset_ = groups_.unread_offset();
}

void ParallelReading::start_windows() {
  windows_tried_ = true;
  // The rest of the text is in the group reader's buffer already: one
  // thread reads it.
  if (groups_.source_done()) return;
  // 1. The first window: what the group reader holds and more.
  next_offset_ = groups_.unread_offset();
  ReadAheadWindow& first = slot(0);
  read_window(first, groups_.unread(), groups_.before_unread(kMargin));
  current_ = 0;
  windows_on_ = true;
  // 2. The workers, when the text goes on past it and no other conversion
  //    holds them.
  if (first.after == After::kMore && jobs_ > 1 && bulk_workers_try_take()) {
    pool_taken_ = true;
    parallel_ = true;
    cutting_ = true;
    known_.emplace(layers_);
    snapshot_.emplace(blocks_);
    writer_.set_units(this);
    // 3. The first window's pieces, read while the second window is; the
    //    second's while the group reader takes the first and the third is
    //    read.
    //    A pipe with nothing more for now is not waited for: the windows
    //    not read here are read when the groups reach them.
    cut(first);
    start_batch(&first, false);
    if (source_.more_ready()) {
      ReadAheadWindow& second = slot(1);
      read_window(second, {}, {});
      wait_batch();
      cut(second);
      start_batch(&second, false);
      if (stream_after_ == After::kMore && source_.more_ready()) read_window(slot(2), {}, {});
    }
  }
  groups_.use_feed(this, region(first));
}

// Pieces are read against the tables as the ENTITIES section found them; a
// later section may change them, so nothing is cut or taken after it.
void ParallelReading::entities_end() {
  cutting_ = false;
  taking_ = false;
}

DxfByteFeed::Region ParallelReading::next_region(int64_t) {
  // After a failed write nothing more is read: the outcome is the failed
  // write whatever the rest holds.
  if (write_failed_) {
    Region r = region(slot(current_));
    r.after = After::kEnd;
    return r;
  }
  const int64_t k = current_ + 1;
  if (!parallel_) {
    read_window(slot(k), {}, {});
    current_ = k;
    return region(slot(k));
  }
  // Entering window k: its pieces were read in the batch before (or are
  // read now); the batch that starts reads those of window k + 1, makes the
  // text of the epoch just ended and writes the one before; then window
  // k + 2 is read into the slot of window k - 1.
  wait_batch();
  if (read_ <= k) read_window(slot(k), {}, {});
  ReadAheadWindow& w = slot(k);
  if (!w.cut) cut(w);
  if (!w.parsed) {
    start_batch(&w, false);
    wait_batch();
  }
  current_ = k;
  cursor_ = 0;
  seal_epoch();
  ReadAheadWindow* next = nullptr;
  if (read_ > k + 1) {
    next = &slot(k + 1);
    cut(*next);
  }
  start_batch(next, true);
  // Reading ahead never waits on a pipe whose writer pauses (or holds it
  // open after the last group): a window not read now is read when the
  // groups reach it.
  while (read_ <= k + 2 && stream_after_ == After::kMore && source_.more_ready()) {
    read_window(slot(read_), {}, {});
  }
  return region(w);
}

bool ParallelReading::records_full() {
  step(nullptr);
  return !write_failed_;
}

bool ParallelReading::drain() {
  if (drained_) return !write_failed_;
  drained_ = true;
  // The last two epochs: the text of the one ending now beside the writing
  // of the one before, then its own writing here.
  step(nullptr);
  wait_batch();
  Epoch& last = epochs_[(sealed_ + 2) % 3];
  if (!write_failed_ && !write_epoch(last)) {
    write_failed_ = true;
    writer_.units_failed();
  }
  last.count = 0;
  return !write_failed_;
}

void ParallelReading::map_layers(const PieceResult& r, Unit* unit) {
  for (const std::string& name : r.layers) {
    const uint32_t number = layers_.find(name);
    if (unit != nullptr) unit->fresh.push_back(&layers_[number].group_name);
  }
}

ParallelReading::Unit& ParallelReading::piece_unit(const PieceResult& r, size_t size) {
  writer_.start();
  seal_records();
  Unit& u = epochs_[sealed_ % 3].add();
  u.records = &r.records;
  u.size = size;
  u.start = writer_.text_state();
  u.start.vertex_base = writer_.vertices();
  u.start.known_groups = known_->groups.data();
  u.start.known = known_->count();
  map_layers(r, &u);
  return u;
}

PieceSupply::Taken ParallelReading::take(const DxfGroup& group, DrawingReader& reader) {
  if (!windows_tried_ && started_ && group.offset - entities_offset_ >= static_cast<int64_t>(serial_bytes_)) {
    start_windows();
    return Taken::kNo;
  }
  if (!parallel_ || !taking_) return Taken::kNo;
  if (write_failed_) return Taken::kFailed;
  ReadAheadWindow& w = slot(current_);
  const int64_t base = w.offset;
  while (cursor_ < w.piece_count && base + static_cast<int64_t>(w.pieces[cursor_]->result.start) < group.offset) {
    ++cursor_;
  }
  if (cursor_ == w.piece_count) return Taken::kNo;
  PieceResult& r = w.pieces[cursor_]->result;
  if (base + static_cast<int64_t>(r.start) != group.offset) return Taken::kNo;
  ++cursor_;
  if (r.end == r.start || r.out_of_memory) return Taken::kNo;
  return apply(r, group, reader, base);
}

// Takes the piece as if its groups had been read here: its lines, the
// numbers and colours they take, the layers and blocks it named, what it
// counted; then the group reader goes on at its end.
PieceSupply::Taken ParallelReading::apply(PieceResult& r, const DxfGroup& group, DrawingReader& reader,
                                           int64_t window_offset) {
  // 1. A piece that would pass the OBJ file's limits is read here again,
  //    so that the fault comes at its line.
  if (r.vertices > ObjWriter::kMostNumbered - writer_.vertices() ||
      r.face_lines > ObjWriter::kMostNumbered - writer_.faces()) {
    return Taken::kNo;
  }
  const int64_t end = window_offset + static_cast<int64_t>(r.end);
  if (!groups_.holds(end)) return Taken::kNo;
  // 2. The stop request, looked at where the drawing's output looks.
  int64_t stop_at = 0;
  if (!drawing_.take_points(r.vertices, &stop_at)) return apply_until_stop(r, stop_at);
  // 3. Its lines, after the records before it.
  if (!r.records.empty()) {
    Unit& u = piece_unit(r, r.records.size());
    writer_.take_counts(r.vertices, r.face_lines);
    for (DxfColour c : r.colours) writer_.use_colour(c);
    if (r.has_faces) {
      const uint32_t known = known_->count();
      const std::string* group_name =
          r.last_layer < known ? known_->groups[r.last_layer] : u.fresh[r.last_layer - known];
      writer_.take_style(group_name, r.last_colour);
    }
    writer_.restart_records();
  } else {
    map_layers(r, nullptr);
  }
  // 4. What the blocks and the counts of what is not converted learn.
  for (size_t index : r.reached) blocks_.reach(index);
  reader.add_tallies(r.tallies);
  groups_.jump(end, group.line - 2 + r.lines);
  if (counts_ != nullptr) ++counts_->pieces_taken;
  return Taken::kYes;
}

// The piece up to the point at which the stop request came: its records
// before that point's vertex.
PieceSupply::Taken ParallelReading::apply_until_stop(PieceResult& r, int64_t stop_at) {
  const uint8_t* const first = r.records.data();
  const uint8_t* at = first;
  const uint8_t* const end = first + r.records.size();
  size_t cut = r.records.size();
  int64_t vertices = 0;
  int64_t faces = 0;
  while (at < end) {
    const uint8_t* record = at;
    switch (static_cast<ObjRecord>(*at++)) {
      case ObjRecord::kVertex:
      case ObjRecord::kVertexText:
        if (vertices == stop_at) {
          cut = static_cast<size_t>(record - first);
          at = end;
          break;
        }
        ++vertices;
        at += 3 * sizeof(double) + (*record == static_cast<uint8_t>(ObjRecord::kVertexText) ? 1 : 0);
        break;
      case ObjRecord::kFace: {
        const uint32_t n = record_take<uint32_t>(at);
        at += sizeof(uint32_t) * n;
        ++faces;
        break;
      }
      case ObjRecord::kLayerStyle: at += sizeof(uint32_t) + sizeof(DxfColour); break;
      case ObjRecord::kStyle: at += sizeof(const std::string*) + sizeof(DxfColour); break;
      case ObjRecord::kText: at += sizeof(const char*) + sizeof(size_t); break;
    }
  }
  if (cut != 0) {
    piece_unit(r, cut);
    writer_.take_counts(vertices, faces);
    writer_.restart_records();
  }
  return Taken::kStopped;
}

}  // namespace facetor
