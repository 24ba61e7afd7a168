import QtQuick

// What a box layout asks of its parent, from its cells' own asks. A cell, and
// every answer, is {minimum, preferred, maximum, stretch}; unbounded is
// Infinity. A cell with `present` false is left out (a conditional part that
// is not shown takes no cell and no spacing).
QtObject {
  readonly property var none: ({minimum: 0, preferred: 0, maximum: Infinity, stretch: 1})

  function shown(cells) {
    const out = [];
    for (let i = 0; i < cells.length; ++i)
      if (cells[i] && cells[i].present !== false) out.push(cells[i]);
    return out;
  }
  function clamp(v, lo, hi) { return Math.min(Math.max(v, lo), Math.max(lo, hi)); }

  // Along the layout's axis: the cells' sums plus the spacing between them
  // and the padding; each preferred length held between its cell's bounds.
  // No cells: everything 0, the maximum too.
  function along(cells, spacing, padding) {
    const c = shown(cells);
    const extra = (padding || 0) + spacing * Math.max(c.length - 1, 0);
    let minimum = 0, preferred = 0, maximum = 0, stretch = 0;
    for (const cell of c) {
      minimum += cell.minimum;
      preferred += clamp(cell.preferred, cell.minimum, cell.maximum);
      maximum += Math.max(cell.maximum, cell.minimum);
      stretch += cell.stretch;
    }
    minimum += extra;
    preferred += extra;
    maximum += extra;
    return {minimum: minimum, preferred: preferred, maximum: Math.max(maximum, minimum), stretch: stretch};
  }

  // Across the layout's axis: the largest minimum, the smallest maximum (never
  // below that minimum), the largest preferred length between the two, the
  // smallest stretch. No cells: nothing asked, an unbounded maximum.
  function across(cells) {
    const c = shown(cells);
    if (c.length === 0) return {minimum: 0, preferred: 0, maximum: Infinity, stretch: 0};
    let minimum = 0, preferred = 0, maximum = Infinity, stretch = Infinity;
    for (const cell of c) {
      minimum = Math.max(minimum, cell.minimum);
      preferred = Math.max(preferred, cell.preferred);
      maximum = Math.min(maximum, cell.maximum);
      stretch = Math.min(stretch, cell.stretch);
    }
    maximum = Math.max(maximum, minimum);
    return {minimum: minimum, preferred: clamp(preferred, minimum, maximum), maximum: maximum, stretch: stretch};
  }

  // A fixed length: minimum = preferred = maximum.
  function fixed(length, stretch) {
    return {minimum: length, preferred: length, maximum: length, stretch: stretch === undefined ? 0 : stretch};
  }

  // The slot of a solved layout, or an empty one past its end.
  function slot(slots, i) {
    const s = slots && i >= 0 && i < slots.length ? slots[i] : null;
    return s ? s : {position: 0, size: 0};
  }
}
