// nq_replay's report pages: the charts of an instrument page and the code filter of the index.
//
// An instrument page holds its bars as JSON in <script id="nq-data">: per chart the bar count,
// the price decimals and columns of integers, each delta-coded (see DecodeBars). Each
// <section class="chart" data-chart="K"> draws chart K on two canvases (the candles and axes,
// and the crosshair above them). The x axis is the bars' order, one slot per bar, so that nights
// and week ends take no room; adjacent bars merge into one candle when there are more bars in
// view than the width can show, and zooming in goes down to one bar (one trade) per candle.
// Times are the exchange's wall clock: the page gives them as seconds since 1970-01-01 of that
// clock (no zone offset applied), so they are formatted with the UTC functions of Date.
//
// What a chart shows is also left on its section for tests and tools: data-first and data-last
// (the bars in view, from 1), data-per (bars per candle), data-price-ticks and data-time-ticks
// (the axis labels, separated by |) and, while the pointer is over a candle, data-hover (its
// first bar, from 0).
(function () {
  'use strict';

  var DAY = 86400;
  var LEFT = 6;
  var AXIS_W = 76;  // the price axis, right of the plot
  var TOP = 8;
  var AXIS_H = 34;  // the time axis, two lines
  var VOLUME_H = 56;
  var GAP = 8;
  var CANDLE_PX = 4;  // the narrowest candle slot before bars merge
  var MIN_BARS = 5;   // the fewest bars a zoom shows

  // ---- numbers and times ----

  function pad(n, width) {
    var s = String(n);
    while (s.length < width) s = '0' + s;
    return s;
  }

  // A count with its thousands set apart by spaces, as the rest of the report writes them.
  function grouped(x) {
    var neg = x < 0;
    var s = String(Math.round(Math.abs(x)));
    var out = '';
    while (s.length > 3) {
      out = ' ' + s.slice(-3) + out;
      s = s.slice(0, -3);
    }
    return (neg ? '-' : '') + s + out;
  }

  function volumeText(v) {
    return Math.round(v) === v ? grouped(v) : String(v);
  }

  function dateText(t) {
    var d = new Date(t * 1000);
    return pad(d.getUTCFullYear(), 4) + '-' + pad(d.getUTCMonth() + 1, 2) + '-' +
           pad(d.getUTCDate(), 2);
  }

  function clockText(t, seconds) {
    var d = new Date(t * 1000);
    var s = pad(d.getUTCHours(), 2) + ':' + pad(d.getUTCMinutes(), 2);
    return seconds ? s + ':' + pad(d.getUTCSeconds(), 2) : s;
  }

  function yyyymmddText(v) {
    return pad(Math.floor(v / 10000), 4) + '-' + pad(Math.floor(v / 100) % 100, 2) + '-' +
           pad(v % 100, 2);
  }

  // The round step (1, 2 or 5 times a power of ten) that divides `span` into about `count`
  // parts, and no finer than `least`.
  function niceStep(span, count, least) {
    var raw = Math.max(span / Math.max(1, count), least);
    var exp = Math.floor(Math.log10(raw));
    for (;;) {
      var mantissas = [1, 2, 5];
      for (var i = 0; i < mantissas.length; ++i) {
        var step = mantissas[i] * Math.pow(10, exp);
        if (step >= raw * (1 - 1e-9)) return {step: step, decimals: Math.max(0, -exp)};
      }
      ++exp;
    }
  }

  // Bars per candle: 1, 2, 5, 10, 20, 50, ... the least that is at least `wanted`.
  function nicePer(wanted) {
    if (wanted <= 1) return 1;
    return niceStep(wanted, 1, 1).step;
  }

  // Steps of the time axis: seconds of the wall clock, then calendar steps.
  var CLOCK_STEPS = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600,
                     43200];
  var CALENDAR_STEPS = ['day', 'week', 'month', 'quarter', 'year', '2 years', '5 years',
                        '10 years'];

  // The bucket of wall-clock time `t` for a step: a label goes where the bucket changes.
  function bucket(t, step) {
    if (typeof step === 'number') return Math.floor(t / step);
    var days = Math.floor(t / DAY);
    if (step === 'day') return days;
    if (step === 'week') return Math.floor((days + 3) / 7);  // weeks from Monday
    var d = new Date(t * 1000);
    var y = d.getUTCFullYear();
    var m = d.getUTCMonth();
    if (step === 'month') return y * 12 + m;
    if (step === 'quarter') return y * 4 + Math.floor(m / 3);
    return Math.floor(y / (parseInt(step, 10) || 1));  // 'year', '2 years', ...
  }

  // The label of a bucket's start for a step; `withDate` adds the date below a clock time.
  function bucketText(t, step, withDate) {
    if (typeof step === 'number') {
      var start = Math.floor(t / step) * step;
      return [clockText(start, step < 60), withDate ? dateText(start) : ''];
    }
    var d = new Date(t * 1000);
    var y = pad(d.getUTCFullYear(), 4);
    if (step === 'day' || step === 'week') return [dateText(t), ''];
    if (step === 'month') return [y + '-' + pad(d.getUTCMonth() + 1, 2), ''];
    if (step === 'quarter') return [y + ' Q' + (Math.floor(d.getUTCMonth() / 3) + 1), ''];
    var years = parseInt(step, 10) || 1;
    return [pad(Math.floor(d.getUTCFullYear() / years) * years, 4), ''];
  }

  // ---- the data ----

  // Columns of one chart, decoded: t wall-clock seconds; o, h, l, c price units (the decimals
  // implied); v volumes. Tick charts carry one price per bar (p, the change from the bar
  // before); others o (from the bar before's close), c (from o), h (above the body) and l
  // (below it).
  function decodeBars(series) {
    var n = series.bars;
    var bars = {
      n: n, t: new Float64Array(n), o: new Float64Array(n), h: new Float64Array(n),
      l: new Float64Array(n), c: new Float64Array(n), v: new Float64Array(n)
    };
    var t = 0;
    var last = 0;
    for (var i = 0; i < n; ++i) {
      t += series.t[i];
      bars.t[i] = t;
      if (series.p) {
        last += series.p[i];
        bars.o[i] = bars.h[i] = bars.l[i] = bars.c[i] = last;
      } else {
        var o = last + series.o[i];
        var c = o + series.c[i];
        bars.o[i] = o;
        bars.c[i] = c;
        bars.h[i] = Math.max(o, c) + series.h[i];
        bars.l[i] = Math.min(o, c) - series.l[i];
        last = c;
      }
      bars.v[i] = series.v[i];
    }
    return bars;
  }

  // ---- one chart ----

  function Chart(section, series, zone) {
    this.section = section;
    this.series = series;
    this.zone = zone;
    this.bars = decodeBars(series);
    this.scale = Math.pow(10, series.decimals);
    this.days = series.days || [];
    this.plot = section.querySelector('div.plot');
    this.base = this.plot.querySelector('canvas.base');
    this.over = this.plot.querySelector('canvas.over');
    this.range = section.querySelector('span.range');
    this.readout = section.querySelector('div.readout');
    this.from = 0;
    this.to = this.bars.n;
    this.hoverX = -1;
    this.hoverY = -1;
    this.drag = null;
    this.groups = null;
    this.bind();
    this.layout();
  }

  Chart.prototype.colours = function () {
    var style = getComputedStyle(document.documentElement);
    var get = function (name, fallback) {
      var v = style.getPropertyValue(name).trim();
      return v || fallback;
    };
    return {
      rise: get('--rise', '#1a7f37'), fall: get('--fall', '#c62828'), flat: get('--flat', '#777'),
      riseSoft: get('--rise-soft', '#8fcf9f'), fallSoft: get('--fall-soft', '#e9a0a0')
    };
  };

  Chart.prototype.layout = function () {
    var dpr = window.devicePixelRatio || 1;
    this.w = Math.max(240, this.plot.clientWidth);
    this.h = Math.max(200, this.plot.clientHeight);
    var canvases = [this.base, this.over];
    for (var i = 0; i < canvases.length; ++i) {
      canvases[i].width = Math.round(this.w * dpr);
      canvases[i].height = Math.round(this.h * dpr);
      canvases[i].getContext('2d').setTransform(dpr, 0, 0, dpr, 0, 0);
    }
    this.left = LEFT;
    this.right = this.w - AXIS_W;
    this.priceTop = TOP;
    this.volumeBottom = this.h - AXIS_H;
    this.volumeTop = this.volumeBottom - VOLUME_H;
    this.priceBottom = this.volumeTop - GAP;
    this.draw();
  };

  Chart.prototype.plotWidth = function () { return this.right - this.left; };

  Chart.prototype.xOf = function (index) {
    return this.left + (index - this.from) * this.plotWidth() / (this.to - this.from);
  };

  Chart.prototype.indexAt = function (x) {
    return this.from + (x - this.left) * (this.to - this.from) / this.plotWidth();
  };

  Chart.prototype.clampView = function () {
    var n = this.bars.n;
    var span = Math.min(n, Math.max(Math.min(n, MIN_BARS), this.to - this.from));
    var from = Math.min(Math.max(0, this.from), n - span);
    this.from = from;
    this.to = from + span;
  };

  // Zooms by `factor` (below 1: in) keeping the bar under x where it is.
  Chart.prototype.zoom = function (factor, x) {
    if (x === undefined) x = (this.left + this.right) / 2;
    var anchor = this.indexAt(Math.min(Math.max(x, this.left), this.right));
    var span = this.to - this.from;
    var wanted = Math.min(this.bars.n, Math.max(Math.min(this.bars.n, MIN_BARS), span * factor));
    this.from = anchor - (anchor - this.from) * wanted / span;
    this.to = this.from + wanted;
    this.clampView();
    this.draw();
  };

  Chart.prototype.pan = function (bars) {
    var span = this.to - this.from;
    this.from += bars;
    this.to = this.from + span;
    this.clampView();
    this.draw();
  };

  Chart.prototype.reset = function () {
    this.from = 0;
    this.to = this.bars.n;
    this.draw();
  };

  // The candles in view: groups of `per` adjacent bars, aligned on multiples of per so that a
  // pan does not regroup them.
  Chart.prototype.makeGroups = function () {
    var b = this.bars;
    var span = this.to - this.from;
    var per = nicePer(span / Math.max(1, Math.floor(this.plotWidth() / CANDLE_PX)));
    var first = Math.floor(Math.max(0, Math.floor(this.from)) / per);
    var last = Math.floor((Math.min(b.n, Math.ceil(this.to)) - 1) / per);
    var groups = [];
    for (var g = first; g <= last; ++g) {
      var s = g * per;
      var e = Math.min(b.n, s + per);
      var hi = b.h[s], lo = b.l[s], v = 0;
      for (var i = s; i < e; ++i) {
        if (b.h[i] > hi) hi = b.h[i];
        if (b.l[i] < lo) lo = b.l[i];
        v += b.v[i];
      }
      var o = b.o[s], c = b.c[e - 1];
      var before = s > 0 ? b.c[s - 1] : o;
      var dir = c > o ? 1 : c < o ? -1 : c > before ? 1 : c < before ? -1 : 0;
      groups.push({s: s, e: e, o: o, h: hi, l: lo, c: c, v: v, dir: dir});
    }
    this.per = per;
    this.groups = groups;
    return groups;
  };

  Chart.prototype.priceText = function (units) {
    return (units / this.scale).toFixed(this.series.decimals);
  };

  Chart.prototype.draw = function () {
    var ctx = this.base.getContext('2d');
    var col = this.colours();
    var b = this.bars;
    ctx.clearRect(0, 0, this.w, this.h);
    var groups = this.makeGroups();
    if (groups.length === 0) return;

    // The price range in view, with some room above and below.
    var lo = groups[0].l, hi = groups[0].h, vmax = 0;
    for (var i = 0; i < groups.length; ++i) {
      if (groups[i].l < lo) lo = groups[i].l;
      if (groups[i].h > hi) hi = groups[i].h;
      if (groups[i].v > vmax) vmax = groups[i].v;
    }
    var room = hi > lo ? (hi - lo) * 0.06 : Math.max(1, Math.abs(hi) * 0.01);
    this.lo = lo - room;
    this.hi = hi + room;
    this.vmax = vmax;

    var self = this;
    var priceH = this.priceBottom - this.priceTop;
    var yOf = function (units) {
      return self.priceTop + (self.hi - units) / (self.hi - self.lo) * priceH;
    };
    this.yOf = yOf;

    ctx.font = '11px sans-serif';
    ctx.textBaseline = 'middle';
    ctx.lineWidth = 1;
    ctx.fillStyle = '#fcfcfc';
    ctx.fillRect(this.left, this.priceTop, this.plotWidth(), priceH);
    ctx.fillRect(this.left, this.volumeTop, this.plotWidth(), VOLUME_H);
    ctx.strokeStyle = '#ccc';
    ctx.strokeRect(this.left + 0.5, this.priceTop + 0.5, this.plotWidth() - 1, priceH - 1);
    ctx.strokeRect(this.left + 0.5, this.volumeTop + 0.5, this.plotWidth() - 1, VOLUME_H - 1);

    // Round price ticks: whole multiples of a 1-2-5 step, never finer than one price unit.
    var nice = niceStep((this.hi - this.lo) / this.scale, priceH / 45, 1 / this.scale);
    var priceTicks = [];
    var k0 = Math.ceil(this.lo / this.scale / nice.step - 1e-9);
    var k1 = Math.floor(this.hi / this.scale / nice.step + 1e-9);
    ctx.fillStyle = '#555';
    ctx.textAlign = 'left';
    for (var k = k0; k <= k1; ++k) {
      var price = k * nice.step;
      var y = Math.round(yOf(price * this.scale)) + 0.5;
      var label = price.toFixed(nice.decimals);
      priceTicks.push(label);
      ctx.strokeStyle = '#eee';
      ctx.beginPath();
      ctx.moveTo(this.left + 1, y);
      ctx.lineTo(this.right - 1, y);
      ctx.stroke();
      ctx.fillText(label, this.right + 6, y);
    }
    ctx.fillText('vol ' + volumeText(Math.round(vmax * 100) / 100), this.right + 6,
                 this.volumeTop + 8);

    var timeTicks = this.drawTimeAxis(ctx, groups);

    ctx.save();
    ctx.beginPath();
    ctx.rect(this.left, this.priceTop, this.plotWidth(), this.volumeBottom - this.priceTop);
    ctx.clip();

    // Trading-day changes of intraday charts, while there are few enough to see apart.
    if (this.series.intraday) {
      var breaks = [];
      for (var d = 1; d < this.days.length; ++d) {
        var at = this.days[d][0];
        if (at > this.from && at < this.to) breaks.push(at);
      }
      if (breaks.length < this.plotWidth() / 12) {
        ctx.strokeStyle = '#999';
        ctx.setLineDash([3, 3]);
        for (var j = 0; j < breaks.length; ++j) {
          var bx = Math.round(this.xOf(breaks[j])) + 0.5;
          ctx.beginPath();
          ctx.moveTo(bx, this.priceTop);
          ctx.lineTo(bx, this.volumeBottom);
          ctx.stroke();
        }
        ctx.setLineDash([]);
      }
    }

    var slot = this.per * this.plotWidth() / (this.to - this.from);
    var body = Math.max(1, Math.min(slot * 0.7, slot - 1));
    // Single trades: a line through their prices joins the marks.
    if (this.series.period === 1 && this.per === 1) {
      ctx.strokeStyle = '#bbb';
      ctx.beginPath();
      for (var q = 0; q < groups.length; ++q) {
        var px = this.xOf(groups[q].s + 0.5);
        var py = yOf(groups[q].c);
        if (q === 0) ctx.moveTo(px, py); else ctx.lineTo(px, py);
      }
      ctx.stroke();
    }
    for (var m = 0; m < groups.length; ++m) {
      var gr = groups[m];
      var cx = this.xOf((gr.s + gr.e) / 2);
      var colour = gr.dir > 0 ? col.rise : gr.dir < 0 ? col.fall : col.flat;
      var wx = Math.round(cx) + 0.5;
      ctx.strokeStyle = colour;
      ctx.fillStyle = colour;
      ctx.beginPath();
      ctx.moveTo(wx, yOf(gr.h));
      ctx.lineTo(wx, yOf(gr.l) + (gr.h === gr.l ? 1 : 0));
      ctx.stroke();
      if (body >= 2) {
        var top = yOf(Math.max(gr.o, gr.c));
        var height = Math.max(1, yOf(Math.min(gr.o, gr.c)) - top);
        ctx.fillRect(cx - body / 2, top, body, height);
      }
      if (vmax > 0 && gr.v > 0) {
        var vh = gr.v / vmax * (VOLUME_H - 2);
        ctx.fillStyle = gr.dir > 0 ? col.riseSoft : gr.dir < 0 ? col.fallSoft : '#ccc';
        ctx.fillRect(cx - Math.max(1, body) / 2, this.volumeBottom - 1 - vh, Math.max(1, body), vh);
      }
    }
    ctx.restore();

    var firstBar = Math.max(0, Math.floor(this.from));
    var lastBar = Math.min(b.n, Math.ceil(this.to));
    this.section.setAttribute('data-first', String(firstBar + 1));
    this.section.setAttribute('data-last', String(lastBar));
    this.section.setAttribute('data-per', String(this.per));
    this.section.setAttribute('data-price-ticks', priceTicks.join('|'));
    this.section.setAttribute('data-time-ticks', timeTicks.join('|'));
    if (this.range) {
      var what = this.series.period === 1 ? 'trades' : 'bars';
      var text = what + ' ' + grouped(firstBar + 1) + '\u2013' + grouped(lastBar) + ' of ' +
                 grouped(b.n);
      if (this.per > 1) text += ', ' + grouped(this.per) + ' ' + what + ' a candle';
      this.range.textContent = text;
    }
    this.drawOver();
  };

  // Labels where the wall clock crosses a round step: the finest step that leaves room between
  // labels, at least the bar's own length.
  Chart.prototype.drawTimeAxis = function (ctx, groups) {
    var b = this.bars;
    var maxLabels = Math.max(2, Math.floor(this.plotWidth() / 90));
    var steps = [];
    if (this.series.intraday) {
      for (var i = 0; i < CLOCK_STEPS.length; ++i) {
        if (CLOCK_STEPS[i] >= this.series.seconds) steps.push(CLOCK_STEPS[i]);
      }
    }
    var least = {9: 'week', 12: 'week', 10: 'month', 13: 'month', 14: 'quarter', 15: 'quarter',
                 16: 'year'}[this.series.period];
    var from = least ? CALENDAR_STEPS.indexOf(least) : 0;
    steps = steps.concat(CALENDAR_STEPS.slice(from));

    var chosen = steps[steps.length - 1];
    var marks = null;
    for (var s = 0; s < steps.length; ++s) {
      var found = [];
      // A candle is marked when its first bar lies in another bucket than the first bar of the
      // candle before (in view or not), so that a crossing within a candle is not missed.
      for (var g = 0; g < groups.length && found.length <= maxLabels; ++g) {
        var at = groups[g].s;
        var here = bucket(b.t[at], steps[s]);
        // The first bar is marked only when it starts its bucket (a day bar at midnight).
        var before = at > 0 ? b.t[Math.max(0, at - this.per)] : b.t[0] - 1;
        if (bucket(before, steps[s]) !== here) found.push(at);
      }
      if (found.length <= maxLabels) {
        chosen = steps[s];
        marks = found;
        break;
      }
    }
    if (marks === null) marks = [];

    var texts = [];
    var lastX = -1e9;
    var lastDate = null;
    ctx.textAlign = 'center';
    for (var m = 0; m < marks.length; ++m) {
      var x = this.xOf(marks[m]);
      if (x < this.left || x > this.right) continue;
      var date = dateText(b.t[marks[m]]);
      var lines = bucketText(b.t[marks[m]], chosen, typeof chosen === 'number' && date !== lastDate);
      var width = Math.max(ctx.measureText(lines[0]).width, ctx.measureText(lines[1]).width);
      // The text stays within the plot's width; the grid line stays on the candle.
      var tx = Math.min(Math.max(x, this.left + width / 2), this.right - width / 2);
      if (tx - width / 2 < lastX + 6) continue;
      lastX = tx + width / 2;
      lastDate = date;
      var gx = Math.round(x) + 0.5;
      ctx.strokeStyle = '#f0f0f0';
      ctx.beginPath();
      ctx.moveTo(gx, this.priceTop + 1);
      ctx.lineTo(gx, this.priceBottom - 1);
      ctx.stroke();
      ctx.fillStyle = '#555';
      ctx.fillText(lines[0], tx, this.volumeBottom + 10);
      if (lines[1]) ctx.fillText(lines[1], tx, this.volumeBottom + 24);
      texts.push(lines[1] ? lines[0] + ' ' + lines[1] : lines[0]);
    }
    // The zone under the price axis, in a smaller font or by its city alone if it is long.
    ctx.textAlign = 'left';
    ctx.fillStyle = '#777';
    var room = AXIS_W - 8;
    var zoneText = this.zone;
    ctx.font = '10px sans-serif';
    if (ctx.measureText(zoneText).width > room) ctx.font = '8px sans-serif';
    if (ctx.measureText(zoneText).width > room) zoneText = zoneText.split('/').pop();
    ctx.fillText(zoneText, this.right + 4, this.volumeBottom + 17, room);
    ctx.font = '11px sans-serif';
    return texts;
  };

  // The candle under x, or null.
  Chart.prototype.groupAt = function (x) {
    if (!this.groups || this.groups.length === 0 || x < this.left || x > this.right) return null;
    var index = Math.floor(this.indexAt(x));
    for (var i = 0; i < this.groups.length; ++i) {
      if (index >= this.groups[i].s && index < this.groups[i].e) return this.groups[i];
    }
    return null;
  };

  Chart.prototype.tradeDateOf = function (index) {
    var lo = 0, hi = this.days.length - 1, found = -1;
    while (lo <= hi) {
      var mid = (lo + hi) >> 1;
      if (this.days[mid][0] <= index) {
        found = mid;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    return found >= 0 ? this.days[found][1] : 0;
  };

  // The time text of bars [s, e): a tick's second, a minute bar's window, a day bar's date.
  Chart.prototype.timeText = function (s, e) {
    var t = this.bars.t;
    var tickChart = this.series.period === 1;
    if (!this.series.intraday) {
      return e - s === 1 ? dateText(t[s]) : dateText(t[s]) + ' \u2013 ' + dateText(t[e - 1]);
    }
    var start = dateText(t[s]) + ' ' + clockText(t[s], tickChart);
    var end = t[e - 1] + this.series.seconds;
    if (e - s === 1 && tickChart) return start;
    var endText = clockText(end, tickChart);
    if (dateText(end) !== dateText(t[s])) endText = dateText(end) + ' ' + endText;
    return start + ' \u2013 ' + endText;
  };

  Chart.prototype.showReadout = function (group) {
    var r = this.readout;
    if (!r) return;
    while (r.firstChild) r.removeChild(r.firstChild);
    if (!group) return;
    var add = function (key, label, value, cls) {
      var k = document.createElement('span');
      k.className = 'k';
      k.textContent = label;
      var v = document.createElement('span');
      v.className = 'v' + (cls ? ' ' + cls : '');
      v.setAttribute('data-k', key);
      v.textContent = value;
      r.appendChild(k);
      r.appendChild(v);
    };
    add('time', this.series.intraday ? 'time' : 'date', this.timeText(group.s, group.e));
    var dir = group.dir > 0 ? 'up' : group.dir < 0 ? 'down' : '';
    add('open', 'O', this.priceText(group.o));
    add('high', 'H', this.priceText(group.h));
    add('low', 'L', this.priceText(group.l));
    add('close', 'C', this.priceText(group.c), dir);
    add('volume', 'V', volumeText(Math.round(group.v * 1e6) / 1e6));
    if (group.e - group.s > 1) {
      add('bars', this.series.period === 1 ? 'trades' : 'bars', grouped(group.e - group.s));
    }
    var trade = this.tradeDateOf(group.s);
    if (this.series.intraday && trade && yyyymmddText(trade) !== dateText(this.bars.t[group.s])) {
      add('trade-date', 'trade date', yyyymmddText(trade));
    }
  };

  // The crosshair: a line through the candle under the pointer and one at its height, the price
  // there and the candle's time on the axes; the readout shows the candle (or the last one in
  // view when the pointer is elsewhere).
  Chart.prototype.drawOver = function () {
    var ctx = this.over.getContext('2d');
    ctx.clearRect(0, 0, this.w, this.h);
    var group = this.hoverX >= 0 ? this.groupAt(this.hoverX) : null;
    if (!group) {
      this.section.removeAttribute('data-hover');
      this.showReadout(this.groups && this.groups.length ? this.groups[this.groups.length - 1]
                                                          : null);
      return;
    }
    this.section.setAttribute('data-hover', String(group.s));
    this.showReadout(group);
    var x = Math.round(this.xOf((group.s + group.e) / 2)) + 0.5;
    ctx.strokeStyle = 'rgba(60, 60, 60, 0.6)';
    ctx.lineWidth = 1;
    ctx.setLineDash([4, 3]);
    ctx.beginPath();
    ctx.moveTo(x, this.priceTop);
    ctx.lineTo(x, this.volumeBottom);
    var y = this.hoverY;
    var inPrice = y >= this.priceTop && y <= this.priceBottom;
    if (inPrice) {
      y = Math.round(y) + 0.5;
      ctx.moveTo(this.left, y);
      ctx.lineTo(this.right, y);
    }
    ctx.stroke();
    ctx.setLineDash([]);
    ctx.font = '11px sans-serif';
    ctx.textBaseline = 'middle';
    var box = function (text, cx, cy, align) {
      var w = ctx.measureText(text).width + 8;
      var left = align === 'left' ? cx : Math.max(0, cx - w / 2);
      ctx.fillStyle = '#333';
      ctx.fillRect(left, cy - 8, w, 16);
      ctx.fillStyle = '#fff';
      ctx.textAlign = 'left';
      ctx.fillText(text, left + 4, cy);
    };
    if (inPrice) {
      var units = this.hi - (y - this.priceTop) / (this.priceBottom - this.priceTop) *
                  (this.hi - this.lo);
      box(this.priceText(Math.round(units)), this.right + 2, y, 'left');
    }
    var t = this.bars.t[group.s];
    var label = this.series.intraday ? dateText(t) + ' ' + clockText(t, this.series.period === 1)
                                   : dateText(t);
    box(label, x, this.volumeBottom + 17, 'center');
  };

  Chart.prototype.pointer = function (ev) {
    var rect = this.plot.getBoundingClientRect();
    return {x: ev.clientX - rect.left, y: ev.clientY - rect.top};
  };

  Chart.prototype.bind = function () {
    var self = this;
    var plot = this.plot;
    plot.addEventListener('wheel', function (ev) {
      ev.preventDefault();
      var delta = ev.deltaY * (ev.deltaMode === 1 ? 16 : ev.deltaMode === 2 ? 400 : 1);
      self.zoom(Math.exp(Math.max(-400, Math.min(400, delta)) * 0.002), self.pointer(ev).x);
    }, {passive: false});
    plot.addEventListener('pointerdown', function (ev) {
      if (ev.button !== 0) return;
      plot.focus({preventScroll: true});
      self.drag = {x: ev.clientX, from: self.from, moved: false};
      plot.setPointerCapture(ev.pointerId);
    });
    plot.addEventListener('pointermove', function (ev) {
      var p = self.pointer(ev);
      self.hoverX = p.x;
      self.hoverY = p.y;
      if (self.drag) {
        var dx = ev.clientX - self.drag.x;
        if (Math.abs(dx) > 2) self.drag.moved = true;
        if (self.drag.moved) {
          plot.classList.add('dragging');
          var span = self.to - self.from;
          self.from = self.drag.from - dx * span / self.plotWidth();
          self.to = self.from + span;
          self.clampView();
          self.draw();
          return;
        }
      }
      self.drawOver();
    });
    var stop = function () {
      self.drag = null;
      plot.classList.remove('dragging');
    };
    plot.addEventListener('pointerup', stop);
    plot.addEventListener('pointercancel', stop);
    plot.addEventListener('pointerleave', function () {
      if (self.drag) return;
      self.hoverX = -1;
      self.drawOver();
    });
    plot.addEventListener('dblclick', function () { self.reset(); });
    plot.addEventListener('keydown', function (ev) {
      var span = self.to - self.from;
      var keys = {
        ArrowLeft: function () { self.pan(-span / 10); },
        ArrowRight: function () { self.pan(span / 10); },
        '+': function () { self.zoom(0.5); },
        '=': function () { self.zoom(0.5); },
        '-': function () { self.zoom(2); },
        '0': function () { self.reset(); },
        Home: function () { self.pan(-self.bars.n); },
        End: function () { self.pan(self.bars.n); }
      };
      if (keys[ev.key]) {
        ev.preventDefault();
        keys[ev.key]();
      }
    });
    var buttons = this.section.querySelectorAll('button[data-act]');
    for (var i = 0; i < buttons.length; ++i) {
      buttons[i].addEventListener('click', function (ev) {
        var act = ev.currentTarget.getAttribute('data-act');
        if (act === 'in') self.zoom(0.5);
        if (act === 'out') self.zoom(2);
        if (act === 'all') self.reset();
        if (act === 'left') self.pan(-(self.to - self.from) / 2);
        if (act === 'right') self.pan((self.to - self.from) / 2);
      });
    }
  };

  // ---- the page ----

  function startCharts() {
    var holder = document.getElementById('nq-data');
    if (!holder) return;
    var data = JSON.parse(holder.textContent);
    var sections = document.querySelectorAll('section.chart[data-chart]');
    var charts = [];
    for (var i = 0; i < sections.length; ++i) {
      var series = data.charts[Number(sections[i].getAttribute('data-chart'))];
      if (series && series.bars > 0) charts.push(new Chart(sections[i], series, data.zone));
    }
    var pending = false;
    window.addEventListener('resize', function () {
      if (pending) return;
      pending = true;
      window.requestAnimationFrame(function () {
        pending = false;
        for (var j = 0; j < charts.length; ++j) charts[j].layout();
      });
    });
  }

  // The index: a filter over the board's codes.
  function startFilter() {
    var input = document.querySelector('input.filter');
    var table = document.querySelector('table.board');
    if (!input || !table) return;
    input.addEventListener('input', function () {
      var wanted = input.value.trim().toLowerCase();
      var rows = table.tBodies[0].rows;
      for (var i = 0; i < rows.length; ++i) {
        var code = rows[i].cells[0].textContent.toLowerCase();
        rows[i].style.display = code.indexOf(wanted) >= 0 ? '' : 'none';
      }
    });
  }

  startCharts();
  startFilter();
})();
