import QtQuick

// The number of rows of one of the bridge's card lists, kept up to date as
// the bridge replaces the list (a changed row keeps the count).
QtObject {
  property var model: null
  readonly property int count: model && typeof model.rowCount === "function" ? model.count : 0
}
