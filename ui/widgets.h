#pragma once
// The small set of drawing routines and widgets that every screen shares.
// Screens are immediate mode: they draw from state each frame, and buttons act
// on the press of the pointer inside them (the caller tests the press).

#include <string>

#include "raylib.h"
#include "ui/theme.h"

namespace varnstar {

// Default font, letter spacing 1: the only text style of the game.
float MeasureLabel(const char* text, float size);
void DrawLabel(const char* text, float x, float y, float size, Color colour, bool centred = false);

// The size DrawFittedText picks for a text measuring `widthAtMax` at `maxSize`.
float FittedTextSize(float widthAtMax, float rectWidth, float maxSize);
// Shrinks the text to fit the rectangle's width, centred vertically.
void DrawFittedText(const char* text, Rectangle rect, float maxSize, Color colour, bool alignRight = false);

Color OwnerColour(int owner);
// `localSeat` is the seat the server gave this player; inside the client the
// local player is always owner 1 and the real seat-1 player sits under it.
std::string OwnerName(int owner, bool online, int localSeat = 1);

bool Hovered(Rectangle rect, Vector2 pointer);

// Every enabled button drawn since the last ForgetDrawnButtons (called as a
// picture begins), so that a press can be told to have hit one: the press
// sound follows what the player saw, without any screen asking for it.
void ForgetDrawnButtons();
bool OnDrawnButton(Vector2 point);
// For buttons drawn by hand rather than with the routines below.
void NoteDrawnButton(Rectangle rect);

void DrawButton(Rectangle rect, const char* label, bool hovered, bool enabled = true);
void DrawButton(Rectangle rect, const char* label, Vector2 pointer, bool enabled = true);

void DrawChoiceButton(Rectangle rect, const char* label, bool selected, bool hovered, bool enabled = true);
void DrawChoiceButton(Rectangle rect, const char* label, bool selected, Vector2 pointer, bool enabled = true);

// Returns the colour a label drawn on the box must use.
Color DrawCheckBox(Rectangle rect, bool ticked, bool hovered);

// Two square buttons "-" and "+" with the value between them.
struct StepperLayout {
  Rectangle minus;
  Rectangle plus;
};
void DrawStepper(const StepperLayout& layout, int value, int minimum, int maximum, Vector2 pointer);

void DrawSlider(float left, float right, float y, float percent, Color colour, bool active);
int SliderPercent(float pointerX, float left, float right);

// Fixed stars over a gradient: the same every frame, so it never flickers.
void DrawStarfieldBand(int top, int bottom);

void DimCanvas(float alpha);

}  // namespace varnstar
