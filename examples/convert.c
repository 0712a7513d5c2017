/* convert INPUT OUTPUT: any element file keplout reads, as three-line sets,
 * as `keplout -o OUTPUT INPUT` writes them (without a name file). */
#include <keplout.h>
#include <stdio.h>

int main(int argc, char** argv) {
  kp_reader* reader = NULL;
  kp_writer* writer = NULL;
  kp_event event;
  int status, dropped = 0;

  if (argc != 3) {
    fputs("usage: convert INPUT OUTPUT\n", stderr);
    return KP_USAGE;
  }
  status = kp_reader_open(argv[1], NULL, 0, &reader);
  if (status == KP_OK) status = kp_writer_open(argv[2], "3le", 0, &writer);
  while (status == KP_OK && (event = kp_next(reader)) != KP_END) {
    if (event == KP_FAULT) { /* a record left out, or what ends the input */
      const kp_report* report = kp_reader_report(reader);
      fprintf(stderr, "%s\n", report->text);
      if (report->status == KP_SETS_DROPPED) dropped = 1; else status = report->status;
      continue;
    }
    status = kp_write(writer, kp_reader_set(reader));
    if (status == KP_SETS_DROPPED) { /* a value no element line can hold */
      fprintf(stderr, "%s:%lu: %s\n", argv[1], (unsigned long)kp_set_line(kp_reader_set(reader)),
              kp_writer_report(writer)->text);
      dropped = 1;
      status = KP_OK;
    }
  }
  if (status == KP_OK) status = kp_writer_finish(writer); /* the output replaced */
  if (status != KP_OK) fprintf(stderr, "convert: %s\n", kp_status_message(status));
  kp_writer_free(writer);
  kp_reader_free(reader);
  return status != KP_OK ? status : dropped ? KP_SETS_DROPPED : 0;
}
