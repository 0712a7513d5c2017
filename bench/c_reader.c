/* The C reader of the library benchmark: INPUT read set by set through the
 * C API and written as three-line sets to OUTPUT, as `keplout -o OUTPUT
 * INPUT` does; timed beside the program by bench/library.sh. */
#include <keplout.h>
#include <stdio.h>

int main(int argc, char** argv) {
  kp_reader* reader;
  kp_writer* writer;
  kp_event event;
  int status;
  if (argc != 3) return fputs("usage: c_reader INPUT OUTPUT\n", stderr), 2;
  if ((status = kp_reader_open(argv[1], NULL, 0, &reader)) != KP_OK ||
      (status = kp_writer_open(argv[2], "3le", 0, &writer)) != KP_OK)
    return fprintf(stderr, "c_reader: %s\n", kp_status_message(status)), status;
  while ((event = kp_next(reader)) != KP_END)
    if (event == KP_SET && (status = kp_write(writer, kp_reader_set(reader))) != KP_OK) break;
  if (status == KP_OK) status = kp_writer_finish(writer);
  kp_writer_free(writer);
  kp_reader_free(reader);
  return status;
}
