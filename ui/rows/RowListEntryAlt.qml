import QtQuick
import Velk

// The leading hints on a line of their own, packed at the line's start: what
// a row list shows once its hints no longer fit on one line.
RowListEntry {
  pack_start: true
}
