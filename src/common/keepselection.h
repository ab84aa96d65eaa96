#pragma once

class QListWidget;

// Makes a list keep one row selected once it has rows: a click may move the selection (to another row)
// but never clear it, neither Ctrl+click on the selected row nor a click below the last row. Commands
// that act on "the selected row" can then rely on there being one.
void keepSelection(QListWidget *list);
