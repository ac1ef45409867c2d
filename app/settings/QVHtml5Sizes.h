// The canvas sizes the HTML5 page offers: five presets fitted to the pictures' aspect ratio and,
// when none matches the proposed size, that size as "Custom".
#pragma once

#include <string>
#include <vector>

struct QVHtml5SizeItem {
  int width = 0, height = 0;
  std::string text;  // "1024 x 768 - Normal"
};

struct QVHtml5SizeList {
  std::vector<QVHtml5SizeItem> items;
  int selected = 0;
};

QVHtml5SizeList BuildHtml5SizeList(int width, int height, double aspect);
// Width and height read back from an item's text ("%d x %d"); 0 and 0 when it holds none.
void ParseHtml5SizeText(const char* text, int* width, int* height);
