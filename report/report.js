// report.js: the viewer of the HTML report (report/page_writer.cpp writes it
// into every page, after the rows' data).
//
// The page carries its rows as chunks of data (chunk_writer.h): one script
// element per chunk with the items compressed (raw DEFLATE, in base64), one
// more with a letter per item for its kind. The viewer lays the rows out from
// the letters alone, and inflates a chunk only when one of its rows is drawn:
// the list is virtual (only the rows on screen are in the document), so a page
// of a million steps opens and scrolls like one of a thousand. Long runs of
// rows far from the failing step are folded into one row; the list opens at
// the failing step, with the steps before it and the records after it; the
// search goes through every record, inflating the chunks in turn.
(function () {
  'use strict';

  var meta = JSON.parse(document.getElementById('mt-meta').textContent);
  var dataElements = document.querySelectorAll('script[type="text/x-mt"]');
  var kindElements = document.querySelectorAll('script[type="text/x-mt-k"]');
  var list = document.getElementById('rows');
  var CHUNK = meta.chunk;
  var ITEMS = meta.items;
  var ROW = 22;                // the height of a row on one line, in pixels
  var SPACE_MOST = 8000000;    // the height the browser scrolls through; beyond it rows map onto it
  var KEPT_CHUNKS = 256;       // inflated chunks kept

  // ---- the items -----------------------------------------------------------

  var kindCache = [];
  function kinds(c) {
    var k = kindCache[c];
    if (k === undefined) k = kindCache[c] = kindElements[c] ? kindElements[c].textContent : '';
    return k;
  }
  function kindOf(i) { return kinds((i / CHUNK) | 0).charAt(i % CHUNK); }
  function isStep(k) { return k === 'e' || k === 'c' || k === 'i' || k === 'o'; }

  // The step number of each item of a chunk (0 for the others), counted on
  // from the steps before the chunk.
  var stepCache = [];
  function stepNumbers(c) {
    var s = stepCache[c];
    if (s) return s;
    var k = kinds(c), n = +(dataElements[c].getAttribute('data-s') || 0);
    s = new Float64Array(k.length);
    for (var j = 0; j < k.length; j++) if (isStep(k.charAt(j))) s[j] = ++n;
    return (stepCache[c] = s);
  }
  function stepOf(i) { return stepNumbers((i / CHUNK) | 0)[i % CHUNK]; }

  var decoded = new Map();   // chunk -> its items, each [text, obj, label, flags]
  var loading = new Map();   // chunk -> the promise of its items

  function bytesOf(base64) {
    var s = atob(base64), a = new Uint8Array(s.length);
    for (var i = 0; i < s.length; i++) a[i] = s.charCodeAt(i);
    return a;
  }
  // DEFLATE's stored blocks, which a build without zlib writes.
  function unstore(a) {
    var parts = [], total = 0, p = 0;
    while (p + 5 <= a.length) {
      var last = a[p] & 1, n = a[p + 1] | (a[p + 2] << 8);
      parts.push(a.subarray(p + 5, p + 5 + n));
      total += n;
      p += 5 + n;
      if (last) break;
    }
    var out = new Uint8Array(total), o = 0;
    parts.forEach(function (part) { out.set(part, o); o += part.length; });
    return out;
  }
  function inflate(base64) {
    var raw = bytesOf(base64.trim());
    if (meta.stored) return Promise.resolve(new TextDecoder().decode(unstore(raw)));
    var stream = new Blob([raw]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
    return new Response(stream).text();
  }
  function load(c) {
    var got = decoded.get(c);
    if (got) return Promise.resolve(got);
    var waiting = loading.get(c);
    if (waiting) return waiting;
    waiting = inflate(dataElements[c].textContent).then(function (text) {
      var items = text.split('\x1e');
      items.pop();
      for (var j = 0; j < items.length; j++) items[j] = items[j].split('\x1f');
      loading.delete(c);
      decoded.set(c, items);
      if (decoded.size > KEPT_CHUNKS) decoded.delete(decoded.keys().next().value);
      return items;
    });
    loading.set(c, waiting);
    return waiting;
  }
  function itemOf(i) {
    var items = decoded.get((i / CHUNK) | 0);
    return items ? items[i % CHUNK] : null;
  }

  // ---- lanes ---------------------------------------------------------------

  var laneOfName = new Map();
  meta.lanes.forEach(function (lane, i) {
    if (!(meta.shared && i === meta.lanes.length - 1) && !laneOfName.has(lane[0])) laneOfName.set(lane[0], i);
  });
  function laneOf(obj) {
    if (!obj) return -1;
    var i = laneOfName.get(obj);
    if (i === undefined) i = meta.shared ? meta.lanes.length - 1 : -1;
    return i;
  }
  var usedLanes = 1, idleLanes = 1;
  meta.lanes.forEach(function (lane) { if (lane[2]) usedLanes++; else idleLanes++; });
  idleLanes -= 1;

  // ---- text ----------------------------------------------------------------

  var entity = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };
  // A field as HTML: 0x01 and two digits are the byte that does not show.
  function html(text) {
    if (!/[&<>"\x01]/.test(text)) return text;
    return text.replace(/[&<>"]|\x01(..)/g, function (m, hex) {
      return hex ? '<span class="x">\\x' + hex + '</span>' : entity[m];
    });
  }
  function searchable(item) {
    if (item.lower === undefined) item.lower = (item[0] + '\n' + item[2]).replace(/\x01(..)/g, '\\x$1').toLowerCase();
    return item.lower;
  }

  // ---- what is shown -------------------------------------------------------

  var show = { rec: true, dbg: true, hex: true, out: true };
  var hit = -1;  // the item that the last search found
  function shown(i, k) {
    if (k === 'd') return show.dbg || i === meta.actual;
    if (k === 'h') return show.dbg && show.hex;
    if (k === 'p' || k === 'q') return show.out;
    return true;
  }
  function dumpOf(i) {
    for (var d = 0; d < meta.dumps.length; d++) if (i >= meta.dumps[d][0] && i <= meta.dumps[d][1]) return meta.dumps[d];
    return null;
  }

  // Segments of the items, each open (its rows shown) or folded (one row).
  // The first rows stay open (how the run began), and the rows from a little
  // before the failing step to the end (or the last ones of a run that
  // passed); a long run between them is folded.
  var segments = [];
  (function plan() {
    var head = Math.min(8, ITEMS), from;
    if (meta.failing >= 0) from = Math.max(head, meta.failing - 12);
    else from = Math.max(head, ITEMS - 12);
    if (from - head >= 200) {
      segments.push({ from: 0, to: head, open: true });
      segments.push({ from: head, to: from, open: false });
      segments.push({ from: from, to: ITEMS, open: true });
    } else {
      segments.push({ from: 0, to: ITEMS, open: true });
    }
  })();

  // The rows: the item each shows (a folded segment's first item for its
  // row), ascending, so that an item's row is found by bisection.
  var rowItem = new Float64Array(0), rowFold = new Int32Array(0), rows = 0;
  function build() {
    var n = 0, s, i, c, k, j;
    var counts = segments.map(function (seg) {
      if (!seg.open) return 1;
      var m = 0;
      for (i = seg.from; i < seg.to;) {
        c = (i / CHUNK) | 0;
        k = kinds(c);
        var end = Math.min(seg.to, (c + 1) * CHUNK);
        for (; i < end; i++) if (shown(i, k.charAt(i - c * CHUNK))) m++;
      }
      return m;
    });
    counts.forEach(function (m) { n += m; });
    rowItem = new Float64Array(n);
    rowFold = new Int32Array(n);
    var r = 0;
    for (s = 0; s < segments.length; s++) {
      var seg = segments[s];
      if (!seg.open) {
        if (seg.to > seg.from) { rowItem[r] = seg.from; rowFold[r++] = s + 1; }
        continue;
      }
      for (i = seg.from; i < seg.to;) {
        c = (i / CHUNK) | 0;
        k = kinds(c);
        var stop = Math.min(seg.to, (c + 1) * CHUNK);
        for (; i < stop; i++) {
          j = i - c * CHUNK;
          if (shown(i, k.charAt(j))) rowItem[r++] = i;
        }
      }
    }
    rows = r;
    placeOpened();
  }
  function rowOfItem(i) {
    var lo = 0, hi = rows - 1, found = -1;
    while (lo <= hi) {
      var mid = (lo + hi) >> 1;
      if (rowItem[mid] <= i) { found = mid; lo = mid + 1; } else hi = mid - 1;
    }
    return found;
  }

  // Rows opened to show their record whole, by item, with the height each
  // was drawn at; the extra height of those on the list, by row.
  var opened = new Map();
  var extras = [];
  function placeOpened() {
    extras = [];
    opened.forEach(function (height, item) {
      var r = rowOfItem(item);
      if (r >= 0 && rowItem[r] === item && !rowFold[r]) extras.push([r, Math.max(0, (height || ROW * 4) - ROW)]);
    });
    extras.sort(function (a, b) { return a[0] - b[0]; });
  }
  function topOf(r) {
    var t = r * ROW;
    for (var e = 0; e < extras.length && extras[e][0] < r; e++) t += extras[e][1];
    return t;
  }
  function totalHeight() { return topOf(rows); }
  function rowAt(y) {
    var lo = 0, hi = rows - 1, found = 0;
    while (lo <= hi) {
      var mid = (lo + hi) >> 1;
      if (topOf(mid) <= y) { found = mid; lo = mid + 1; } else hi = mid - 1;
    }
    return found;
  }

  // ---- the list ------------------------------------------------------------

  list.textContent = '';
  // The number column holds the largest number with its mark, in the
  // monospace digits it is drawn in.
  var probe = document.createElement('span');
  probe.style.cssText = 'font:12px monospace;position:absolute;visibility:hidden;white-space:pre';
  probe.textContent = '0000000000';
  list.appendChild(probe);
  var digit = probe.getBoundingClientRect().width / 10 || 7.2;
  list.removeChild(probe);
  list.style.setProperty('--nw', Math.ceil((String(meta.items).length + 2) * digit + 10) + 'px');
  var head = document.createElement('div');
  head.className = 'head';
  var headHtml = '<div class="c n">#</div><div class="c r">record</div><div class="c lane m">module under test</div>';
  meta.lanes.forEach(function (lane) {
    headHtml += '<div class="c lane' + (lane[2] ? '' : ' idle') + '" style="background:#' + lane[1] + '" title="' +
      html(lane[0]).replace(/<[^>]*>/g, '') + '"><div>' + html(lane[0]) + '</div></div>';
  });
  head.innerHTML = headHtml;
  var space = document.createElement('div');
  space.className = 'space';
  list.appendChild(head);
  list.appendChild(space);

  function recordWidth() {
    var w = list.clientWidth, nw = head.firstChild.getBoundingClientRect().width;
    if (!show.rec) return 18 * 7.2 + 8;
    // What the lanes leave of the window, and at least a hex-dump line's
    // width (or most of a narrow window): the lanes scroll beside it.
    var lanes = usedLanes * 92 + idleLanes * 18;
    return Math.max(Math.min(64 * digit + 12, w * 0.6 - nw), w - nw - lanes - 2);
  }
  function size() { list.style.setProperty('--rec', Math.floor(recordWidth()) + 'px'); }

  function viewHeight() { return Math.max(ROW, list.clientHeight - head.offsetHeight); }
  function scaled() { return Math.min(totalHeight(), SPACE_MOST); }
  // The offset into the rows' full height that the scroll position stands for.
  function virtualTop() {
    var total = totalHeight(), s = scaled(), v = viewHeight();
    if (total <= SPACE_MOST || s <= v) return list.scrollTop;
    return list.scrollTop / (s - v) * (total - v);
  }
  function scrollToVirtual(y) {
    var total = totalHeight(), s = scaled(), v = viewHeight();
    space.style.height = s + 'px';  // the scroll position is bounded by it
    y = Math.max(0, Math.min(y, total - v));
    list.scrollTop = total <= SPACE_MOST || s <= v ? y : y / (total - v) * (s - v);
  }

  // The cell of lane i (narrow when no step names its object).
  function laneClass(i, more) { return 'c l' + (meta.lanes[i][2] ? '' : ' i') + (more || ''); }
  function lifelines(from, to) {
    var s = '';
    for (var i = from; i < to; i++) s += '<div class="' + laneClass(i) + '"></div>';
    return s;
  }
  function box(kind, colour, label, arrowHead) {
    var t = html(label);
    return (arrowHead || '') + '<span class="box ' + kind + '" style="background:#' + colour + '" title="' + kind + ' ' +
      t.replace(/<[^>]*>/g, '') + '"><i>' + kind + '</i>' + t + '</span>';
  }
  var kindName = { e: 'exe', c: 'chk', i: 'inc', o: 'other' };
  var laneCount = meta.lanes.length;

  function stepCells(kind, lane, label) {
    var colour = lane >= 0 ? meta.lanes[lane][1] : 'dddddd';
    var exe = kind === 'exe', arrow = lane >= 0 && (exe || kind === 'chk');
    if (lane < 0) return '<div class="c l m">' + box(kind, colour, label) + '</div>' + lifelines(0, laneCount);
    if (!arrow)
      return '<div class="c l m"></div>' + lifelines(0, lane) + '<div class="' + laneClass(lane) + '">' +
        box(kind, colour, label) + '</div>' + lifelines(lane + 1, laneCount);
    var s = exe ? '<div class="c l m a0"><span class="ah">&#9664;</span></div>' : '<div class="c l m a0"></div>';
    for (var i = 0; i < lane; i++) s += '<div class="' + laneClass(i, ' a') + '"></div>';
    return s + '<div class="' + laneClass(lane, ' a1') + '">' + box(kind, colour, label, exe ? '' : '<span class="ah">&#9654;</span>') +
      '</div>' + lifelines(lane + 1, laneCount);
  }

  function recordCell(text, open, flags) {
    var shownText = text, more = '';
    if (!open) {
      var feed = text.indexOf('\n');
      if (feed >= 0) { shownText = text.slice(0, feed); more = ' <span class="more">&#8230;</span>'; }
      if (shownText.length > 600) { shownText = shownText.slice(0, 600); more = ' <span class="more">&#8230;</span>'; }
    }
    var broken = flags.indexOf('B') >= 0 ? ' <span class="x">[the record breaks off here]</span>' : '';
    return '<div class="c r"><div>' + html(shownText) + more + broken + '</div></div>';
  }

  // The steps before item i: those before its chunk (the chunk says how
  // many) and those of the chunk before it.
  function stepsBefore(i) {
    if (i >= ITEMS) return i > 0 ? stepsBefore(ITEMS - 1) + (isStep(kindOf(ITEMS - 1)) ? 1 : 0) : 0;
    var c = (i / CHUNK) | 0, k = kinds(c), n = +(dataElements[c].getAttribute('data-s') || 0);
    for (var j = c * CHUNK; j < i; j++) if (isStep(k.charAt(j - c * CHUNK))) n++;
    return n;
  }
  function foldText(seg) {
    var before = stepsBefore(seg.from), steps = stepsBefore(seg.to) - before, other = seg.to - seg.from - steps;
    var s = '&#9656; ' + steps.toLocaleString('en') + ' steps that passed';
    if (steps) s += ' (' + (before + 1).toLocaleString('en') + ' to ' + (before + steps).toLocaleString('en') + ')';
    if (other) s += ' and ' + other.toLocaleString('en') + ' more rows';
    return s + ' are folded here: click to unfold them';
  }

  // One row as HTML, or null while its chunk is not inflated yet.
  function rowHtml(r, top) {
    var i = rowItem[r], style = ' style="top:' + top + 'px"';
    if (rowFold[r]) {
      var seg = segments[rowFold[r] - 1];
      return '<div class="row fold" data-row="' + r + '"' + style + '><div class="c n"></div><div class="c r f"><div>' +
        foldText(seg) + '</div></div></div>';
    }
    var item = itemOf(i);
    if (!item) return null;
    var k = kindOf(i), text = item[0], obj = item[1], label = item[2], flags = item[3];
    var open = opened.has(i), cls = 'row', id = '', number = '', cells;
    if (isStep(k)) {
      var n = stepOf(i), kind = kindName[k];
      if (i === meta.error) {
        kind = 'error';
        id = 'error';
        number = '&#10006;';
      } else if (i === meta.failing) {
        id = 'failing-step';
        number = '&#10006; ' + n;
      } else {
        id = 's' + n;
        number = String(n);
      }
      cls += ' step ' + kind + (i === meta.failing ? ' failing' : '');
      cells = stepCells(kind, laneOf(obj), label);
    } else if (k === 'd' || k === 'h') {
      cls += ' dbg' + (k === 'h' ? ' hex' : '') + (i === meta.actual ? ' actual' : '');
      if (i === meta.actual) id = 'actual';
      var dump = k === 'h' ? dumpOf(i) : null;
      cells = '<div class="c l m">' + (dump ? '<span class="dump" title="the ' + html(dump[2]) + ' bytes of the failing check">' +
        html(dump[2]) + '</span>' : '') + '</div>' + lifelines(0, laneCount);
    } else if (k === 'p' || k === 'q') {
      cls += ' out';
      cells = '<div class="c l m">' + (k === 'p' ? '<span class="print" title="printed on standard output">stdout</span>' : '') +
        '</div>' + lifelines(0, laneCount);
    } else {
      return '<div class="row end" data-row="' + r + '"' + style + '><div class="c n"></div><div class="c e">The log ends here.</div></div>';
    }
    if (open) cls += ' open';
    if (i === hit) cls += ' hit';
    return '<div class="' + cls + '"' + (id ? ' id="' + id + '"' : '') + ' data-row="' + r + '"' + style +
      '><div class="c n">' + number + '</div>' + recordCell(text, open, flags) + cells + '</div>';
  }
  var drawnFirst = -1, drawnLast = -1, pendingDraw = 0, settledWaiters = [];
  function draw() {
    pendingDraw = 0;
    size();
    space.style.height = scaled() + 'px';
    var v = virtualTop(), h = viewHeight(), scroll = list.scrollTop;
    var first = rows ? rowAt(Math.max(0, v - 4 * ROW)) : 0, s = '', missing = [];
    var last = first - 1;
    for (var r = first; r < rows; r++) {
      var t = topOf(r);
      if (t > v + h + 4 * ROW) break;
      var row = rowHtml(r, Math.round(scroll + t - v));
      if (row === null) {
        var c = (rowItem[r] / CHUNK) | 0;
        if (missing.indexOf(c) < 0) missing.push(c);
        row = '<div class="row wait" data-row="' + r + '" style="top:' + Math.round(scroll + t - v) + 'px"><div class="c n"></div>' +
          '<div class="c r"><div>&#8230;</div></div></div>';
      }
      s += row;
      last = r;
    }
    space.innerHTML = s;
    drawnFirst = first;
    drawnLast = last;
    // Opened rows: their height as drawn decides where the rows after them go.
    var moved = false;
    Array.prototype.forEach.call(space.querySelectorAll('.row.open'), function (el) {
      var item = rowItem[+el.getAttribute('data-row')], height = el.offsetHeight;
      if (Math.abs((opened.get(item) || 0) - height) > 1) { opened.set(item, height); moved = true; }
    });
    if (moved) {
      placeOpened();
      return schedule();
    }
    if (missing.length) {
      Promise.all(missing.map(load)).then(schedule);
      return;
    }
    var waiters = settledWaiters;
    settledWaiters = [];
    waiters.forEach(function (w) { w(); });
  }
  function schedule() {
    if (!pendingDraw) pendingDraw = requestAnimationFrame(draw);
  }
  // Resolves when the rows on screen are drawn with their records.
  function settled() {
    return new Promise(function (resolve) { settledWaiters.push(resolve); schedule(); });
  }

  // Shows item i: unfolds its segment and the rows of its kind, and puts its
  // row a third down the list.
  function reveal(i, mark) {
    if (i < 0 || i >= ITEMS) return Promise.resolve();
    var changed = false;
    segments.forEach(function (seg) {
      if (!seg.open && i >= seg.from && i < seg.to) { unfoldSegment(seg); changed = true; }
    });
    var k = kindOf(i);
    if (!shown(i, k)) {
      if (k === 'd' || k === 'h') setSwitch('dbg', true);
      if (k === 'h') setSwitch('hex', true);
      if (k === 'p' || k === 'q') setSwitch('out', true);
      changed = true;
    }
    if (changed) build();
    if (mark) hit = i;
    var r = rowOfItem(i);
    scrollToVirtual(topOf(r) - viewHeight() / 3);
    return settled();
  }
  function unfoldSegment(seg) {
    // The segment joins its open neighbours.
    var s = segments.indexOf(seg), from = seg.from, to = seg.to;
    if (s > 0 && segments[s - 1].open) { from = segments[s - 1].from; s--; segments.splice(s, 1); }
    var at = segments.indexOf(seg);
    if (at + 1 < segments.length && segments[at + 1].open) { to = segments[at + 1].to; segments.splice(at + 1, 1); }
    segments.splice(segments.indexOf(seg), 1, { from: from, to: to, open: true });
  }

  function setSwitch(name, on) {
    show[name] = on;
    var input = document.getElementById('show-' + name);
    if (input) input.checked = on;
  }
  ['rec', 'dbg', 'hex', 'out'].forEach(function (name) {
    var input = document.getElementById('show-' + name);
    if (!input) { show[name] = name === 'out' ? false : show[name]; return; }
    show[name] = input.checked;
    input.addEventListener('change', function () {
      var keep = rows ? rowItem[rowAt(virtualTop())] : 0;
      show[name] = input.checked;
      if (name === 'rec') {
        list.classList.toggle('folded', !input.checked);
        opened.forEach(function (h, item) { opened.set(item, 0); });
      }
      build();
      var r = rowOfItem(keep);
      scrollToVirtual(r >= 0 ? topOf(r) : 0);
      schedule();
    });
  });

  list.addEventListener('scroll', schedule);
  window.addEventListener('resize', schedule);
  space.addEventListener('click', function (event) {
    var el = event.target.closest('.row');
    if (!el || (window.getSelection && String(window.getSelection()).length)) return;
    var r = +el.getAttribute('data-row');
    if (rowFold[r]) {
      var keep = topOf(r) - virtualTop();
      unfoldSegment(segments[rowFold[r] - 1]);
      build();
      scrollToVirtual(topOf(rowOfItem(rowItem[r])) - keep);
    } else if (!el.classList.contains('end')) {
      var item = rowItem[r];
      if (opened.has(item)) opened.delete(item);
      else opened.set(item, 0);
      placeOpened();
    }
    schedule();
  });
  var unfold = document.getElementById('unfold');
  if (unfold) unfold.addEventListener('click', function () {
    var keep = rows ? rowItem[rowAt(virtualTop())] : 0;
    segments = [{ from: 0, to: ITEMS, open: true }];
    build();
    scrollToVirtual(topOf(rowOfItem(keep)));
    schedule();
  });

  // The summary's links to the failing step, the error record and the
  // actual call, whose rows exist only while they are on screen.
  var named = { '#failing-step': meta.failing, '#error': meta.error, '#actual': meta.actual };
  document.addEventListener('click', function (event) {
    var a = event.target.closest && event.target.closest('a[href^="#"]');
    if (!a || !(a.getAttribute('href') in named)) return;
    event.preventDefault();
    reveal(named[a.getAttribute('href')], false);
  });

  // ---- finding text ----------------------------------------------------------

  var finding = 0;
  var findInput = document.getElementById('find'), findState = document.getElementById('find-state');
  function find(direction) {
    var wanted = findInput.value.toLowerCase();
    var run = ++finding;
    if (!wanted) { findState.textContent = ''; return Promise.resolve(-1); }
    var start = hit >= 0 ? hit : rows ? rowItem[rowAt(virtualTop())] - direction : -1;
    var chunks = Math.ceil(ITEMS / CHUNK), visited = 0;
    var i = start + direction;
    if (i < 0) i = ITEMS - 1;
    if (i >= ITEMS) i = 0;
    findState.textContent = 'finding…';
    function next(c) {
      return load(c).then(function (items) {
        if (run !== finding) return -1;
        var j = i - c * CHUNK;
        for (; j >= 0 && j < items.length; j += direction) {
          if (searchable(items[j]).indexOf(wanted) >= 0) {
            var found = c * CHUNK + j;
            var k = kindOf(found);
            findState.textContent = isStep(k) ? 'step ' + stepOf(found).toLocaleString('en') : k === 'p' ? 'standard output' : 'debug record';
            return reveal(found, true).then(function () { return found; });
          }
        }
        visited++;
        if (visited > chunks) { findState.textContent = 'not found'; return -1; }
        c = (c + direction + chunks) % chunks;
        i = direction > 0 ? c * CHUNK : Math.min(ITEMS, (c + 1) * CHUNK) - 1;
        if (visited % 16 === 0) findState.textContent = 'finding… ' + Math.round(100 * visited / chunks) + ' %';
        return next(c);
      });
    }
    if (!ITEMS) { findState.textContent = 'not found'; return Promise.resolve(-1); }
    return next((i / CHUNK) | 0);
  }
  if (findInput) {
    findInput.addEventListener('keydown', function (event) {
      if (event.key === 'Enter') { event.preventDefault(); find(event.shiftKey ? -1 : 1); }
    });
    findInput.addEventListener('input', function () { hit = -1; });
    document.getElementById('find-next').addEventListener('click', function () { find(1); });
    document.getElementById('find-previous').addEventListener('click', function () { find(-1); });
  }

  // ---- opening ---------------------------------------------------------------

  document.title = 'moduletest report: ' + meta.state;
  list.classList.toggle('folded', !show.rec);
  build();
  if (meta.failing >= 0) opened.set(meta.failing, 0);
  if (meta.actual >= 0) opened.set(meta.actual, 0);
  placeOpened();
  var opening = meta.failing >= 0 ? meta.failing : !meta.complete && ITEMS ? ITEMS - 1 : -1;
  var hash = named[location.hash];
  if (hash !== undefined && hash >= 0) opening = hash;
  var ready = opening >= 0 ? reveal(opening, false) : settled();

  // What the page's tests and benchmarks ask of the viewer.
  window.moduletestReport = {
    ready: ready,
    settled: settled,
    rows: function () { return rows; },
    drawn: function () { return [drawnFirst, drawnLast]; },
    itemOfRow: function (r) { return rowItem[r]; },
    scrollToRow: function (r) { scrollToVirtual(topOf(r)); return settled(); },
    scrollToFraction: function (f) { scrollToVirtual(f * (totalHeight() - viewHeight())); return settled(); },
    unfoldAll: function () { if (unfold) unfold.click(); return settled(); },
    find: function (text, direction) { findInput.value = text; hit = -1; return find(direction || 1); }
  };
})();
