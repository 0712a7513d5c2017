/* The engineered floor: the conversion keplout does, written for speed and
 * nothing else, as the yardstick of the benchmarks.
 *
 *     floor [--streamed] BULLETIN NAMES ELEMENTS
 *
 * Reads BULLETIN in the bulletin-board layout and writes to ELEMENTS the
 * same bytes as keplout's element file: per group of four lines (any line
 * that is not a header line starts one; a header line ends in ". . ."), the
 * name, element line 1 and element line 2, each with CR LF. The name is that
 * of NAMES' first line whose first six bytes are the key (columns 3 to 8 of
 * element line 1), taken from column 8 on; without one, it is built from the
 * international designator. Lines end at CR LF or a lone CR; 0x1A ends the
 * data. No screen, no echo, no checks beyond what the bytes need.
 *
 * How: both files are mapped; NAMES' keys go into an open-addressing table
 * (the first key wins) whose slots hold the name as an offset into the
 * mapping; the hash is a multiplication whose high bits pick the slot;
 * inserts and lookups go sixteen at a time, their slots prefetched before
 * any is touched; the bulletin is scanned once; the element file is built in
 * one buffer and written with one write. With --streamed it is written a
 * mebibyte at a time from a buffer that stays in the cache instead: the same
 * bytes, without the fresh pages of one large buffer.
 *
 * Exits 0, or 1 with a message when a file cannot be read or written or the
 * bulletin ends inside a group (the complete sets before it are written). */
#define _GNU_SOURCE /* MAP_POPULATE */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kBatch = 16, kSlack = 32, kKeyLength = 6, kNameStart = 7, kDesignatorStart = 9, kDesignatorLength = 8 };

typedef struct {
  const char* bytes;
  size_t length;
} View;

/* A key's bytes and its length in one word; 0 is never a key. */
typedef struct {
  uint64_t key;
  uint32_t name_start;  /* in the names' mapping */
  uint32_t name_length;
} Slot;

typedef struct {
  Slot* slots;
  uint64_t mask;
  int shift;
} Table;

static void fail(const char* what, const char* name) {
  fprintf(stderr, "floor: %s: %s\n", name, what);
  exit(1);
}

/* The file's data: up to its first 0x1A. An empty file maps to nothing. */
static View map_file(const char* name) {
  const int fd = open(name, O_RDONLY);
  if (fd < 0) fail("cannot open", name);
  struct stat info;
  if (fstat(fd, &info) != 0) fail("cannot stat", name);
  View data = {"", 0};
  if (info.st_size > 0) {
    void* mapped = mmap(NULL, (size_t)info.st_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapped == MAP_FAILED) fail("cannot map", name);
    madvise(mapped, (size_t)info.st_size, MADV_SEQUENTIAL);
    data.bytes = mapped;
    data.length = (size_t)info.st_size;
    const char* end = memchr(data.bytes, 0x1A, data.length);
    if (end) data.length = (size_t)(end - data.bytes);
  }
  close(fd);
  return data;
}

/* The next line at *at, its end moved past; 0 when the data has no more. A
 * line ends at CR LF, at a lone CR or at the end of the data. */
static int next_line(View data, size_t* at, View* line) {
  if (*at >= data.length) return 0;
  const char* start = data.bytes + *at;
  const size_t left = data.length - *at;
  const char* cr = memchr(start, '\r', left);
  const size_t length = cr ? (size_t)(cr - start) : left;
  *at += length;
  if (cr) {
    *at += 1;
    if (*at < data.length && data.bytes[*at] == '\n') *at += 1;
  }
  line->bytes = start;
  line->length = length;
  return 1;
}

static uint64_t packed(const char* bytes, size_t length) {
  uint64_t value = 0;
  memcpy(&value, bytes, length); /* little-endian: byte i at bits 8i */
  return value | ((uint64_t)(length + 1) << 56);
}

static uint64_t key_of(View line, size_t start) {
  if (line.length <= start) return packed("", 0);
  const size_t length = line.length - start < kKeyLength ? line.length - start : kKeyLength;
  return packed(line.bytes + start, length);
}

static uint64_t home_of(const Table* table, uint64_t key) {
  return (key * 0x9E3779B97F4A7C15ULL) >> table->shift;
}

static Slot* slot_of(const Table* table, uint64_t key) {
  uint64_t index = home_of(table, key);
  while (table->slots[index].key != 0 && table->slots[index].key != key)
    index = (index + 1) & table->mask;
  return &table->slots[index];
}

/* Fresh zero pages from the kernel, on huge pages where it has them, so that
 * a block of megabytes costs a few faults rather than one per 4 KiB. */
static void* huge_block(size_t bytes) {
  const size_t huge = (size_t)2 << 20;
  const size_t size = (bytes + huge - 1) / huge * huge;
  char* start = mmap(NULL, size + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) return NULL;
  const size_t lead = (huge - (uintptr_t)start % huge) % huge;
  if (lead) munmap(start, lead);
  munmap(start + lead + size, huge - lead);
  madvise(start + lead, size, MADV_HUGEPAGE);
  return start + lead;
}

static size_t count_lines(View data) {
  size_t lines = 1;
  for (const char* at = data.bytes; (at = memchr(at, '\r', data.length - (size_t)(at - data.bytes)));
       ++at)
    ++lines;
  return lines;
}

/* A table of at least twice as many slots as NAMES has lines. */
static Table make_table(size_t lines) {
  int bits = 4;
  while (((uint64_t)1 << bits) < 2 * lines) ++bits;
  Table table = {.mask = ((uint64_t)1 << bits) - 1, .shift = 64 - bits};
  table.slots = huge_block(sizeof(Slot) << bits);
  if (!table.slots) fail("no memory for the table", "names");
  return table;
}

static void insert_batch(Table* table, const Slot* batch, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    Slot* place = slot_of(table, batch[i].key);
    if (place->key == 0) *place = batch[i];
  }
}

static Table read_names(View names) {
  Table table = make_table(count_lines(names));
  Slot batch[kBatch];
  size_t count = 0;
  size_t at = 0;
  View line;
  while (next_line(names, &at, &line)) {
    Slot* slot = &batch[count++];
    slot->key = key_of(line, 0);
    slot->name_start = (uint32_t)(line.bytes - names.bytes) + kNameStart;
    slot->name_length = line.length > kNameStart ? (uint32_t)(line.length - kNameStart) : 0;
    __builtin_prefetch(&table.slots[home_of(&table, slot->key)], 1);
    if (count == kBatch) {
      insert_batch(&table, batch, count);
      count = 0;
    }
  }
  insert_batch(&table, batch, count);
  return table;
}

typedef struct {
  char* bytes;
  size_t length;
  size_t capacity;
  int fd;
  const char* name;
  size_t written_at; /* when streamed, the length at which the bytes go out; else 0 */
} Buffer;

static void write_out(Buffer* out) {
  for (size_t done = 0; done < out->length;) {
    const ssize_t wrote = write(out->fd, out->bytes + done, out->length - done);
    if (wrote <= 0) fail("cannot write", out->name);
    done += (size_t)wrote;
  }
  out->length = 0;
}

static char* room(Buffer* out, size_t more) {
  if (out->length + more > out->capacity) {
    out->capacity = (out->length + more) * 2;
    char* bigger = huge_block(out->capacity);
    if (!bigger) fail("no memory for the element file", "output");
    if (out->length) memcpy(bigger, out->bytes, out->length);
    out->bytes = bigger; /* the old block stays mapped: growing is rare */
  }
  return out->bytes + out->length;
}

/* The line and its CR LF. Lines are short: they go in 32-byte strides that
 * may read and write past them, where `readable` bytes follow the source
 * (the output buffer keeps kSlack bytes spare). */
static void put(char** at, const char* bytes, size_t length, size_t readable) {
  if (length + kSlack <= readable) {
    for (size_t done = 0; done < length; done += kSlack) memcpy(*at + done, bytes + done, kSlack);
  } else {
    memcpy(*at, bytes, length);
  }
  *at += length;
  (*at)[0] = '\r';
  (*at)[1] = '\n';
  *at += 2;
}

/* "19" or "20" and the year, a space, the designator's last six bytes. */
static size_t fallback_name(View line_1, char* name) {
  View field = {"", 0};
  if (line_1.length > kDesignatorStart) {
    field.bytes = line_1.bytes + kDesignatorStart;
    field.length = line_1.length - kDesignatorStart;
    if (field.length > kDesignatorLength) field.length = kDesignatorLength;
  }
  const size_t year = field.length < 2 ? field.length : 2;
  const int digits = year == 2 && field.bytes[0] >= '0' && field.bytes[0] <= '9' &&
                     field.bytes[1] >= '0' && field.bytes[1] <= '9';
  const int before_57 = digits && (field.bytes[0] - '0') * 10 + (field.bytes[1] - '0') < 57;
  const size_t rest = field.length > 6 ? field.length - 6 : 0;
  char* at = name;
  memcpy(at, before_57 ? "20" : "19", 2);
  memcpy(at + 2, field.bytes, year);
  at[2 + year] = ' ';
  memcpy(at + 3 + year, field.bytes + rest, field.length - rest);
  return 3 + year + field.length - rest;
}

typedef struct {
  View line_1, line_2;
  uint64_t key;
} Group;

static void write_batch(const Table* table, View names, View bulletin, const Group* groups,
                        size_t count, Buffer* out) {
  for (size_t i = 0; i < count; ++i) {
    const Group* group = &groups[i];
    const Slot* slot = slot_of(table, group->key);
    char fallback[kDesignatorLength + 3 + kSlack];
    View name;
    size_t readable;
    if (slot->key != 0) {
      name.bytes = names.bytes + slot->name_start;
      name.length = slot->name_length;
      readable = names.length - slot->name_start;
    } else {
      name.bytes = fallback;
      name.length = fallback_name(group->line_1, fallback);
      readable = sizeof fallback;
    }
    const char* bulletin_end = bulletin.bytes + bulletin.length;
    char* at = room(out, name.length + group->line_1.length + group->line_2.length + 6 + kSlack);
    put(&at, name.bytes, name.length, readable);
    put(&at, group->line_1.bytes, group->line_1.length, (size_t)(bulletin_end - group->line_1.bytes));
    put(&at, group->line_2.bytes, group->line_2.length, (size_t)(bulletin_end - group->line_2.bytes));
    out->length = (size_t)(at - out->bytes);
  }
}

static int is_header(View line) {
  return line.length >= 5 && memcmp(line.bytes + line.length - 5, ". . .", 5) == 0;
}

/* 0 when the bulletin ended inside a group. */
static int convert(View bulletin, const Table* table, View names, Buffer* out) {
  Group groups[kBatch];
  size_t count = 0;
  size_t at = 0;
  View line, spare;
  int whole = 1;
  while (next_line(bulletin, &at, &line)) {
    if (is_header(line)) continue;
    Group* group = &groups[count];
    if (!next_line(bulletin, &at, &spare) || !next_line(bulletin, &at, &group->line_1) ||
        !next_line(bulletin, &at, &group->line_2)) {
      whole = 0;
      break;
    }
    group->key = key_of(group->line_1, 2);
    __builtin_prefetch(&table->slots[home_of(table, group->key)]);
    if (++count == kBatch) {
      write_batch(table, names, bulletin, groups, count, out);
      count = 0;
      if (out->written_at && out->length >= out->written_at) write_out(out);
    }
  }
  write_batch(table, names, bulletin, groups, count, out);
  return whole;
}

int main(int argc, char** argv) {
  const int streamed = argc == 5 && strcmp(argv[1], "--streamed") == 0;
  if (argc != 4 + streamed) {
    fputs("usage: floor [--streamed] BULLETIN NAMES ELEMENTS\n", stderr);
    return 2;
  }
  char** files = argv + 1 + streamed;
  const View bulletin = map_file(files[0]);
  const View names = map_file(files[1]);
  if (names.length > UINT32_MAX) fail("too large", files[1]);
  const Table table = read_names(names);
  Buffer out = {.name = files[2], .written_at = streamed ? (size_t)1 << 20 : 0};
  out.fd = open(out.name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out.fd < 0) fail("cannot create", out.name);
  room(&out, streamed ? 2 * out.written_at : bulletin.length + 4096);
  const int whole = convert(bulletin, &table, names, &out);
  write_out(&out);
  if (close(out.fd) != 0) fail("cannot write", out.name);
  if (!whole) fail("input past end of file", files[0]);
  return 0;
}
