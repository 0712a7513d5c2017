/* keplout's C API: element sets read from bulletins and OMM (CSV, JSON, XML,
 * KVN), looked at field by field, and written in any of keplout's formats,
 * by the same readers and writers as the program's. C99 and C++.
 *
 * Every handle is opaque and belongs to its caller: one thread uses a handle
 * at a time; different handles may be used by different threads at once.
 * Nothing here keeps state between calls outside its handles, installs a
 * signal handler, ends the process or lets an exception out. A status is
 * one of the program's error numbers (0 when all went well); KP_NO_MEMORY
 * (7) is out of memory, anywhere. kp_status_message gives its text.
 *
 * Memory: a text a function hands out lives as long as the handle it came
 * from (a set's texts until the set changes or is freed), unless it says
 * that kp_free lets it go. */
#ifndef KEPLOUT_H
#define KEPLOUT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* --- statuses: the program's error numbers */

#define KP_OK 0
#define KP_USAGE 2                 /* an argument the program does not take */
#define KP_ILLEGAL_FUNCTION_CALL 5 /* a bad argument: an unknown name, a NULL */
#define KP_NO_MEMORY 7             /* out of memory */
#define KP_BAD_FILE_NAME_OR_NUMBER 52
#define KP_FILE_NOT_FOUND 53
#define KP_FILE_ALREADY_OPEN 55 /* the output is one of the files read */
#define KP_DEVICE_IO_ERROR 57
#define KP_DISK_FULL 61
#define KP_INPUT_PAST_END 62 /* an input ends inside a bulletin-board group */
#define KP_SETS_DROPPED 65   /* sets left out: a record or lines that make no set */
#define KP_BAD_FILE_NAME 64
#define KP_TOO_MANY_FILES 67
#define KP_PERMISSION_DENIED 70
#define KP_PATH_FILE_ACCESS_ERROR 75
#define KP_PATH_NOT_FOUND 76

/** The message of a status, as the program prints it ("File not found");
 * "" for 0, "Unprintable error" for a number without one. */
const char* kp_status_message(int status);

/** keplout's version: "1.0.0". */
const char* kp_version(void);

/** Lets go of a text that a function says is freed with kp_free. */
void kp_free(void* text);

/* --- flags of readers and writers */

#define KP_CHECK 1u /* --check: element lines checked (checksums, columns, fields) */
#define KP_CRLF 2u  /* line ends CR LF (the default for 3le and 2le) */
#define KP_LF 4u    /* line ends LF (the default for the OMM formats) */

/* --- a report: what the program prints about a set it leaves out */

typedef struct kp_report {
  int status;          /* KP_SETS_DROPPED for a set left out; else the error that ends the input */
  const char* file;    /* the input's name as given, "(memory)" for bytes without one */
  size_t line;         /* the line it is about (from 1); 0 when none */
  const char* catalog; /* the catalog number or field as the program shows it; "" when none */
  const char* field;   /* the OMM keyword of the field at fault ("ECCENTRICITY"); "" when none */
  const char* message; /* what is wrong, after the field ("'1.5' is not below 1") */
  const char* text;    /* the whole line the program prints, without its line end */
} kp_report;

/* --- element sets */

typedef struct kp_set kp_set;

/** The number of OMM fields a set has (17: those of the public catalog's
 * CSV, in its order), and the keyword of each ("OBJECT_NAME" ...). */
size_t kp_field_count(void);
const char* kp_field_keyword(size_t index);
/** The index of a keyword, or -1 when it is none of them. */
int kp_field_index(const char* keyword);

/** The text of a field, the catalog's: as read, for a set read from OMM
 * that holds it; else as the public catalog's CSV writes it ("50.7130",
 * ".19181E-4", "2018-08-16T12:34:56.123456"). Not NUL-terminated inside
 * the set: `length` tells. 0; KP_ILLEGAL_FUNCTION_CALL for an unknown
 * keyword; KP_SETS_DROPPED when the set's lines hold no fields
 * (kp_set_problem says why). */
int kp_set_text(const kp_set* set, const char* keyword, const char** text, size_t* length);
/** As kp_set_text, by index (0 to kp_field_count() - 1). */
int kp_set_text_at(const kp_set* set, size_t index, const char** text, size_t* length);
/** The value of a numeric field: EPOCH in seconds since 1970-01-01 UTC, the
 * others in their OMM units. KP_ILLEGAL_FUNCTION_CALL for OBJECT_NAME,
 * OBJECT_ID and CLASSIFICATION_TYPE; else as kp_set_text. */
int kp_set_number(const kp_set* set, const char* keyword, double* value);
/** The set's name: the bulletin's name line (without a leading "0 " and
 * trailing blanks) or OBJECT_NAME; the name built from the international
 * designator when it has none. */
const char* kp_set_name(const kp_set* set);
/** The catalog number (Alpha-5 read: "E8493" is 148493); -1 when the
 * catalog field holds none. */
int64_t kp_set_catalog(const kp_set* set);
/** The two element lines, NUL-terminated, 69 columns: those read, or built
 * from the fields (Alpha-5 past 99999, checksums computed). 0, or
 * KP_SETS_DROPPED when no line can hold a value (kp_set_problem says
 * which). */
int kp_set_lines(const kp_set* set, const char** line_1, const char** line_2);
/** Why the set has no fields or no lines, as a report (status
 * KP_SETS_DROPPED, its catalog, field and message: "catalog 25544:
 * ECCENTRICITY '1.5' is not below 1"); NULL when it has both. */
const kp_report* kp_set_problem(const kp_set* set);
/** The line of the input where the set starts (its line 1, or its OMM
 * record); 0 for a set built with kp_set_new. */
size_t kp_set_line(const kp_set* set);

/** A set of one's own: an empty record to fill with kp_set_put, or a copy. */
int kp_set_new(kp_set** set);
int kp_set_copy(const kp_set* set, kp_set** copy);
void kp_set_free(kp_set* set);
/** Empties a set made with kp_set_new for the next record (no memory is
 * taken or let go): 0, or KP_ILLEGAL_FUNCTION_CALL for a set read. */
int kp_set_clear(kp_set* set);
/** Gives a field of a set made with kp_set_new its text (as an OMM file
 * would hold it); a keyword that is none of the fields is ignored. 0, or
 * KP_ILLEGAL_FUNCTION_CALL for a set read (which cannot change). */
int kp_set_put(kp_set* set, const char* keyword, const char* text, size_t length);
/** As kp_set_put, by index (0 to kp_field_count() - 1). */
int kp_set_put_at(kp_set* set, size_t index, const char* text, size_t length);
/** The text of one field for kp_set_put_all: its bytes, or NULL for a field
 * the record does not give. */
typedef struct kp_text {
  const char* text;
  size_t length;
} kp_text;
/** As kp_set_put_at(set, i, texts[i].text, texts[i].length) for each field
 * i below `count` (at most kp_field_count()) whose text is not NULL, in one
 * call: the texts are copied into the set, most of them into one block of
 * its own rather than a copy each. */
int kp_set_put_all(kp_set* set, const kp_text* texts, size_t count);
/** Makes the record given by kp_set_put a set: 0, or KP_SETS_DROPPED when
 * its fields make none (kp_set_problem says why). */
int kp_set_finish(kp_set* set);

/* --- readers */

typedef struct kp_reader kp_reader;

/** A reader of the file at `path` (element lines read a window at a time, a
 * few megabytes held whatever its size, as the program reads them; OMM read
 * whole), of the bytes [data, data + size) (which
 * must stay as they are while the reader lives; `name` is shown in its
 * reports, NULL for "(memory)"). `layout`: NULL or "auto" to find it from the
 * content, else as the program's -i: "bbs", "tle", "csv", "json", "xml",
 * "kvn". `flags`: 0 or KP_CHECK. 0, or the error that opening the file gave
 * (KP_FILE_NOT_FOUND ...), KP_ILLEGAL_FUNCTION_CALL for an unknown layout. */
int kp_reader_open(const char* path, const char* layout, unsigned flags, kp_reader** reader);
int kp_reader_open_bytes(const void* data, size_t size, const char* name, const char* layout,
                         unsigned flags, kp_reader** reader);
void kp_reader_free(kp_reader* reader);

typedef enum kp_event {
  KP_END = 0,  /* no more: every set has been given */
  KP_SET = 1,  /* kp_reader_set holds the next set */
  KP_FAULT = 2 /* kp_reader_report holds what was left out or ends the input */
} kp_event;

/** The next set of the input, or the next report of what is left out, in
 * the order of their lines; the reader goes on after a fault wherever the
 * program goes on, and gives KP_END after one that ends the input. */
kp_event kp_next(kp_reader* reader);
/** The set of the last KP_SET, until the next kp_next. */
const kp_set* kp_reader_set(const kp_reader* reader);
/** The report of the last KP_FAULT, until the next kp_next. */
const kp_report* kp_reader_report(const kp_reader* reader);

/* --- writers */

typedef struct kp_writer kp_writer;

/** A writer of `format` ("3le" or "tle", "2le", "csv", "json", "xml", "kvn")
 * to the file at `path`, which it replaces only when kp_writer_finish
 * succeeds (as the program replaces its output: symbolic links followed,
 * the file's rights kept, a file with other hard links refused), or to
 * memory when `path` is NULL. `flags`: KP_CHECK (sets that fail the check
 * are left out), KP_CRLF or KP_LF. XML's and KVN's CREATION_DATE is now, or
 * SOURCE_DATE_EPOCH when set. 0 or the error that creating the file gave. */
int kp_writer_open(const char* path, const char* format, unsigned flags, kp_writer** writer);
/** Writes a set: 0; KP_SETS_DROPPED when the set cannot be written in the
 * format or fails the check (kp_writer_report says why, and the output goes
 * on without it); or the error of the write. */
int kp_write(kp_writer* writer, const kp_set* set);
/** Why the last kp_write left its set out. */
const kp_report* kp_writer_report(const kp_writer* writer);
/** Ends the output (a format's tail) and puts the file in place: 0 or the
 * error that writing or replacing gave (the target is then as it was). */
int kp_writer_finish(kp_writer* writer);
/** The bytes written to memory, after kp_writer_finish. */
int kp_writer_bytes(const kp_writer* writer, const char** data, size_t* size);
/** Lets the writer go; an output not finished leaves the target as it was. */
void kp_writer_free(kp_writer* writer);

/* --- the program in one call */

/** Runs what `keplout ARGUMENTS...` runs (the arguments after the program's
 * name: inputs, -o OUTPUT, -f, --check, --unique, --sort, selections ...)
 * and returns its exit status; `reports`, when not NULL, receives what it
 * would print on standard error (NUL-terminated lines; free with kp_free;
 * NULL when there is none). An output of "-" or none is the process's
 * standard output. */
int kp_convert(size_t count, const char* const* arguments, char** reports);

#ifdef __cplusplus
}
#endif

#endif /* KEPLOUT_H */
