# The conversion as a user would script it: the bulletin in the current
# directory's layout becomes an element file of three-line sets, with names
# from a name file read once into a hash table.
#
#   awk -v out=OUT.TXT [-v names=SAT.DAT] -f reference.awk BULL.TXT > echo
#
# It produces the same element file as keplout, byte for byte, and echoes each
# header line and each written line on stdout with CR LF, as keplout's
# redirected screen does. Lines end at CR LF, at a lone CR, or at the end of
# the file; LF alone is part of a line. The byte 0x1A ends a file's data.
# A bulletin that ends inside a group stops with "Input past end of file";
# the complete sets before it stay in the element file. Run it with LC_ALL=C,
# so that lengths and columns count bytes.

BEGIN {
  RS = "\r\n?"
  if (out == "") fail("usage: awk -v out=FILE -f reference.awk BULLETIN")
  if (names == "") names = "SAT.DAT"
  bulletin = ARGV[1]
  ARGV[1] = ""
  if (bulletin == "") fail("usage: awk -v out=FILE -f reference.awk BULLETIN")
  convert_bulletin()
  exit 0
}

# Reads the next line of `file` into `line`; 0 at the end of its data. After a
# 0x1A the file gives no more lines; the bytes before it on its line are a line.
function read_line(file) {
  if (file in ended) return 0
  if ((getline line < file) <= 0) { ended[file] = 1; return 0 }
  mark = index(line, "\032")
  if (mark == 0) return 1
  ended[file] = 1
  if (mark == 1) return 0
  line = substr(line, 1, mark - 1)
  return 1
}

# Read at the first group, as keplout opens it there: a bulletin without groups
# needs no name file. The first line for a key wins; the name starts after the
# key and its separator.
function read_name_file() {
  names_read = 1
  if ((getline line < names) < 0) fail("File not found: " names)
  close(names)
  while (read_line(names)) {
    key = substr(line, 1, 6)
    if (!(key in name_of)) name_of[key] = substr(line, 8)
  }
  close(names)
}

# "19" or "20" for launch years 57-99 and 00-56; anything but two digits keeps "19".
function fallback_name(element_line_1,    designator, year, century) {
  designator = substr(element_line_1, 10, 8)
  year = substr(designator, 1, 2)
  century = (year ~ /^[0-9][0-9]$/ && year + 0 < 57) ? "20" : "19"
  if (length(designator) > 6) designator = substr(designator, length(designator) - 5)
  return century year " " designator
}

function read_group_line() {
  if (!read_line(bulletin)) fail("Input past end of file")
  return line
}

function convert_bulletin(    n, spare_line, element_line_1, element_line_2, key, name) {
  printf "" > out
  while (read_line(bulletin)) {
    n = length(line)
    if (n >= 5 && substr(line, n - 4) == ". . .") {
      printf "%s\r\n", line
      continue
    }
    spare_line = read_group_line()
    element_line_1 = read_group_line()
    element_line_2 = read_group_line()
    if (!names_read) read_name_file()
    key = substr(element_line_1, 3, 6)
    name = (key in name_of) ? name_of[key] : fallback_name(element_line_1)
    printf "%s\r\n%s\r\n%s\r\n", name, element_line_1, element_line_2 > out
    printf "%s\r\n%s\r\n%s\r\n", name, element_line_1, element_line_2
  }
  close(out)
}

function fail(message) {
  printf "reference.awk: %s\n", message > "/dev/stderr"
  exit 2
}
