// The status bar: two rows at the top of the local screen only (nothing of
// it reaches the caller), nine pages of what the board knows about the
// caller and of help for the sysop keys. While it is shown the console
// window is rows 3..last, so the door's output scrolls underneath it.
// Also the switch between 25 and 43/50 text lines, which rebuilds the bar.
#pragma once
#include <string_view>

#include "platform/core/core.h"

// Glyphs the bar draws with (code page 437).
inline constexpr char kBarFlagMark = '\x04';  // a diamond: the flag is set
inline constexpr char kBarLine = '\xC4';      // horizontal line
inline constexpr char kBarDot = '\xFA';       // middle dot
// Switches between the normal and the highlight colour; never shown.
inline constexpr char kBarToggle = '^';

// Colours of the flag markers (blinking light green, blinking light red).
inline constexpr pc::u8 kVipMarkColor = 138;
inline constexpr pc::u8 kKillMarkColor = 140;

// Pages 1..9: build and draw that page, set BarPage. Page 10: hide the bar.
// Any other value: nothing.
void DoorStatusBar(pc::u8 page);

// Both lines on rows 1 and 2; shrinks the window the first time.
void StatusBarShow(std::string_view line1, std::string_view line2);
// The text at the cursor with "^" toggling the highlight, then the rest of
// the row cleared. Nothing is drawn past column 80.
void StatusBarWriteLine(std::string_view text);
// Text at column 1..80 of bar row 1..2 in the given colours; "^" is shown
// as it is. Any other position: nothing.
void StatusBarField(pc::u8 color, pc::u8 back, pc::u8 column, pc::u8 row, std::string_view text);
// Blanks both rows and gives the window the whole screen height.
void StatusBarHide();

// The local screen's colours: a foreground above 15 blinks in its low four
// bits; a background keeps its low three.
void LocalTextColor(pc::u8 color);
void LocalTextBackground(pc::u8 back);

// Cursor column and row (window-relative) and the text attribute.
void LocalCursorSave();
void LocalCursorRestore();

// 25 <-> 43/50 lines; the window and the bar are rebuilt.
void ToggleScreenLines();
// The EGA information service answers only on an EGA or VGA.
bool HasEgaOrVga();
void SetScreen25Lines();
void SetScreenTallLines();

// One page's two lines, "^" toggles included: false for pages outside
// 1..9. DoorStatusBar draws these, then the page's flag markers.
bool StatusPageLines(pc::u8 page, pc::String& line1, pc::String& line2);
// Draws the flag markers of a page for the flags that are set.
void StatusPageMarkers(pc::u8 page);

// Page 2's minutes box: the time left (without a caller's record, which
// brings the limit, the minutes the sysop set), held to what its three
// cells can show (-99 to 999), so a far negative count never pushes the
// row apart.
pc::String MinutesBoxText();
