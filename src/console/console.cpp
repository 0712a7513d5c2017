// The console object: its start and end steps, and the public operations,
// each of which does its work through the Impl and then tells the host that
// the model may have changed.
#include <algorithm>

#include "console/console_impl.h"

namespace keplout {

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

Console::Impl::Impl(ConsoleHost& console_host, host::FileSystem& file_system,
                    ScreenState& screen_state, std::uint64_t& generation)
    : host(console_host), files(file_system), state(screen_state), generation_(generation) {
  start();
}

void Console::Impl::start() {
  const std::uint64_t generation = generation_;
  state = fresh_state({state.rows, state.columns});
  text_cells_.assign(static_cast<std::size_t>(text_rows() * state.columns), Cell{});
  label_cells_.assign(static_cast<std::size_t>(state.columns), Cell{});
  ring_top_ = 0;
  generation_ = generation + 1;
}

void Console::Impl::end() {
  state.labels_shown = false;
  draw_label_row();
  state.cursor = CursorShape::normal;  // the start shape, visible where output stopped
  flush();
}

Console::Console(ConsoleHost& host, host::FileSystem& files)
    : host_(host), files_(files), impl_(std::make_unique<Impl>(host, files, state_, generation_)) {}

Console::~Console() = default;

void Console::start() {
  const Geometry geometry = host_.geometry();
  state_.rows = geometry.rows;
  state_.columns = geometry.columns;
  impl_->start();
  state_.output_redirected = !host_.output_is_console();
  state_.input_redirected = !host_.input_is_console();
  impl_->notify();
}

void Console::end() {
  impl_->end();
  impl_->notify();
}

const Cell& Console::cell(int row, int column) const {
  return impl_->at(row, column);
}

std::string Console::row_text(int row) const {
  std::string text;
  for (int column = 1; column <= state_.columns; ++column) {
    text += static_cast<char>(impl_->at(row, column).byte);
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

}  // namespace keplout
