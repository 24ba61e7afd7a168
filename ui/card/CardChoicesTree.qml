import QtQuick
import Velk

// The card's choice list, bound to its card; with the card gone it shows an
// empty record and forwards nothing.
ChoiceList {
  property Item card: null
  record: card ? card.record : ({})
  row_height: card ? card.height : 0
  align_end: card ? card.align_end : false
  font_size: card ? card.font_size : 0
  list_width: card ? card.width : 0
  onChoose: (index) => { if (card) card.choose(index); }
}
