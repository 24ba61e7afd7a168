import QtQuick

// The number of rows of one of the bridge's card lists, kept up to date as
// the bridge replaces the list or adds and removes rows (a changed row keeps
// the count).
QtObject {
  id: counter
  property var model: null
  property int revision: 0
  readonly property int count: {
    revision;
    return model && typeof model.rowCount === "function" ? model.rowCount() : 0;
  }
  readonly property Connections watch: Connections {
    target: counter.model
    ignoreUnknownSignals: true
    function onModelReset() { counter.revision++; }
    function onRowsInserted() { counter.revision++; }
    function onRowsRemoved() { counter.revision++; }
  }
}
