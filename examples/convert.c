/* convert INPUT OUTPUT: any element file keplout reads, as three-line sets,
 * as `keplout -o OUTPUT INPUT` writes them (without a name file). */
#include <keplout.h>
#include <stdio.h>

int main(int argc, char** argv) {
  kp_reader* reader;
  kp_writer* writer;
  kp_event event;
  int status, dropped = 0;
  if (argc != 3) return fputs("usage: convert INPUT OUTPUT\n", stderr), KP_USAGE;
  if ((status = kp_reader_open(argv[1], NULL, 0, &reader)) != KP_OK ||
      (status = kp_writer_open(argv[2], "3le", 0, &writer)) != KP_OK)
    return fprintf(stderr, "convert: %s\n", kp_status_message(status)), status;
  while (status == KP_OK && (event = kp_next(reader)) != KP_END) {
    if (event == KP_FAULT) {
      const kp_report* report = kp_reader_report(reader);
      fprintf(stderr, "%s\n", report->text);
      if (report->status == KP_SETS_DROPPED) dropped = 1; else status = report->status;
    } else if ((status = kp_write(writer, kp_reader_set(reader))) == KP_SETS_DROPPED) {
      fprintf(stderr, "%s:%lu: %s\n", argv[1], (unsigned long)kp_set_line(kp_reader_set(reader)),
              kp_writer_report(writer)->text);
      dropped = 1, status = KP_OK;
    }
  }
  if (status == KP_OK) status = kp_writer_finish(writer); /* the output replaced */
  if (status != KP_OK) fprintf(stderr, "convert: %s\n", kp_status_message(status));
  kp_writer_free(writer);
  kp_reader_free(reader);
  return status != KP_OK ? status : dropped ? KP_SETS_DROPPED : 0;
}
