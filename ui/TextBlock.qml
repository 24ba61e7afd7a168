import QtQuick

// A Label outlined in solid black, one pixel wide.
Label {
  style: Text.Outline
  styleColor: "#ff000000"
}
