// The console object: its construction, its start and end steps, and the
// model as the host's renderer and the tests read it.
#include <algorithm>

#include "console/console.h"

namespace keplout::console {

namespace {

// The state a fresh console starts from, for a geometry the host gave.
ScreenState fresh_state(Geometry geometry) {
  ScreenState state;
  // A screen needs one text row above the label row and one column.
  state.rows = std::clamp(geometry.rows, 2, 255);
  state.columns = std::clamp(geometry.columns, 1, 255);
  state.text_area_top = 1;
  state.text_area_bottom = state.rows - 1;
  return state;
}

}  // namespace

Console::Console(ConsoleHost& host, host::FileSystem& files) : host_(host), files_(files) {
  grid_reset();
}

Console::~Console() = default;

void Console::grid_reset() {
  const std::uint64_t generation = generation_;
  state_ = fresh_state({state_.rows, state_.columns});
  text_cells_.assign(static_cast<std::size_t>(grid_text_rows() * state_.columns), Cell{});
  drafts_.assign(static_cast<std::size_t>(grid_text_rows()), RowDraft{});
  draft_bytes_.assign(text_cells_.size(), ' ');
  label_cells_.assign(static_cast<std::size_t>(state_.columns), Cell{});
  ring_top_ = 0;
  generation_ = generation + 1;
}

void Console::start() {
  const Geometry geometry = host_.geometry();
  state_.rows = geometry.rows;
  state_.columns = geometry.columns;
  grid_reset();
  // Nothing of an earlier start is left: a console started again (as the
  // fuzz targets start theirs, once per input) is as a new one.
  output_length_ = 0;
  held_key_.reset();
  last_input_was_cr_ = false;
  lf_follows_cr_ = false;
  drop_next_lf_ = false;
  state_.output_redirected = !host_.output_is_console();
  state_.input_redirected = !host_.input_is_console();
  host_notify();
}

void Console::end() {
  state_.labels_shown = false;
  grid_draw_labels();
  state_.cursor = CursorShape::normal;  // the start shape, visible where output stopped
  stream_flush();
  host_notify();
}

std::string Console::row_text(int row) const {
  std::string text;
  for (int column = 1; column <= state_.columns; ++column) {
    text += static_cast<char>(cell(row, column).byte);
  }
  return text;
}

std::string number_text(std::int64_t value) {
  // The magnitude as unsigned, so that the most negative value has one too.
  const std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string text(1, value < 0 ? '-' : ' ');
  text.append(std::to_string(magnitude));
  text.push_back(' ');
  return text;
}

}  // namespace keplout::console
