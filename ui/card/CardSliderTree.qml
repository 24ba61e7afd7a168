import QtQuick
import Velk

// The card's slider, bound to its card; with the card gone it shows an empty
// record at no size and forwards nothing.
CardSlider {
  property Item card: null
  record: card ? card.record : ({})
  width: card ? card.width : 0
  height: card ? card.height : 0
  highlighted: card ? card.highlighted : false
  show_steps: card ? card.show_steps : true
  onValue_changed: (fraction) => { if (card) card.value_changed(fraction); }
  onStep: (delta) => { if (card) card.step(delta); }
}
