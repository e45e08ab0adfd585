// nq_replay's report in a real browser: Debian's chromium, headless, driven by puppeteer-core
// (which downloads no browser).
//
//   node report_test.mjs --out DIR --market MARKET.json [--up red|green] [--screenshot PNG]
//
// --up: the colour the run showed rises in (default: the market file's up_color, else green).
// DIR is a replay's output folder (report.html, report/, bars/). The test checks that the index
// links a page for every instrument of the market and each page draws its charts without an
// error or a request beyond the page itself; that the axes are round and the times real clock
// times in the named zone; that zooming changes the range in view and goes down to single trades
// on the tick chart; that hovering a candle shows its time and values (checked against the bars
// CSV file and the page's data); that the rise colour is --up's; and that a screenshot is not
// blank. The browser is NQ_CHROMIUM, else chromium (or chromium-browser) on PATH. Exit status 0
// when every check passes, 1 otherwise.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import puppeteer from 'puppeteer-core';

function parseArgs(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (!['out', 'market', 'up', 'screenshot'].includes(key) || i + 1 >= argv.length) {
      throw new Error(`usage: report_test.mjs --out DIR --market MARKET.json [--up red|green] ` +
                      `[--screenshot PNG] (at ${argv[i]})`);
    }
    args[key] = argv[i + 1];
  }
  if (!args.out || !args.market) throw new Error('--out and --market are required');
  return args;
}

function findBrowser() {
  if (process.env.NQ_CHROMIUM) return process.env.NQ_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  return null;
}

let failures = 0;
function check(ok, what) {
  if (ok) {
    console.log(`ok: ${what}`);
  } else {
    console.error(`FAILED: ${what}`);
    ++failures;
  }
  return ok;
}

// The bars CSV file of a code and period, by header name.
function readBars(out, code, period) {
  const safe = code.replace(/[^A-Za-z0-9._-]/g, '_');
  const named = {1: 'ticks', 2: '1m', 3: '5m', 4: '10m', 5: '15m', 6: '30m', 7: '1h', 8: '1d'};
  const names = [`${safe}-${named[period]}.csv`];
  for (const name of names) {
    const file = path.join(out, 'bars', name);
    if (!fs.existsSync(file)) continue;
    const lines = fs.readFileSync(file, 'utf8').trim().split(/\r?\n/);
    const header = lines[0].split(',');
    return lines.slice(1).map((line) => {
      const cells = line.split(',');
      const row = {};
      header.forEach((name, i) => { row[name] = cells[i]; });
      return row;
    });
  }
  return null;
}

// The page's own data of chart K, decoded on its own here: wall-clock seconds and prices.
function decodeChart(chart) {
  const bars = [];
  let t = 0;
  let last = 0;
  for (let i = 0; i < chart.bars; ++i) {
    t += chart.t[i];
    if (chart.p) {
      last += chart.p[i];
      bars.push({t, close: last});
    } else {
      const open = last + chart.o[i];
      last = open + chart.c[i];
      bars.push({t, close: last});
    }
  }
  return bars;
}

function wallText(t, seconds) {
  const iso = new Date(t * 1000).toISOString();  // the wall clock, formatted as UTC
  return iso.slice(0, 10) + ' ' + iso.slice(11, seconds ? 19 : 16);
}

// A round step: 1, 2 or 5 times a power of ten.
function isRoundStep(step) {
  const exp = Math.floor(Math.log10(step) + 1e-9);
  const mantissa = step / Math.pow(10, exp);
  return [1, 2, 5, 10].some((m) => Math.abs(mantissa - m) < 1e-6);
}

async function chartState(page, id) {
  return page.$eval(`#${id}`, (s) => ({
    first: Number(s.dataset.first), last: Number(s.dataset.last), per: Number(s.dataset.per),
    priceTicks: (s.dataset.priceTicks || '').split('|').filter(Boolean),
    timeTicks: (s.dataset.timeTicks || '').split('|').filter(Boolean),
    hover: s.dataset.hover === undefined ? null : Number(s.dataset.hover),
  }));
}

// The plot of a chart, scrolled into view, in the viewport's coordinates.
async function plotBox(page, id) {
  await page.$eval(`#${id} div.plot`, (plot) => plot.scrollIntoView({block: 'center'}));
  const box = await (await page.$(`#${id} div.plot`)).boundingBox();
  // The plot's own area, without the price axis on its right and the time axis below.
  return {x: box.x + 6, y: box.y + 8, width: box.width - 6 - 76, height: box.height - 8 - 34 - 56};
}

async function readout(page, id) {
  return page.$$eval(`#${id} div.readout span[data-k]`, (spans) => {
    const out = {};
    for (const s of spans) out[s.dataset.k] = s.textContent;
    return out;
  });
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const browserPath = findBrowser();
  if (!browserPath) {
    console.log('browser test skipped: chromium not found (set NQ_CHROMIUM or put it on PATH)');
    return 0;
  }
  const market = JSON.parse(fs.readFileSync(args.market, 'utf8'));
  if (!args.up) args.up = market.up_color || 'green';
  const codes = market.instruments.map((i) => i.code);
  const zone = market.time_zone || 'UTC';
  const indexPath = path.resolve(args.out, 'report.html');

  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'nq-report-browser-'));
  const flags = ['--disable-gpu', '--disable-quic', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update', '--disable-sync',
                 '--hide-scrollbars'];
  // The browser's sandbox refuses to start as root; elsewhere it stays on.
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: browserPath, headless: true, userDataDir: profile, args: flags,
    defaultViewport: {width: 1200, height: 900},
  });
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(`page error: ${e.message}`));
    page.on('console', (m) => { if (m.type() === 'error') errors.push(`console: ${m.text()}`); });
    page.on('request', (r) => {
      if (!/^(file|data):/.test(r.url())) errors.push(`request beyond the page: ${r.url()}`);
    });

    // The index links every instrument's page.
    await page.goto(pathToFileURL(indexPath).href, {waitUntil: 'load'});
    const links = await page.$$eval('a[href]', (as) => as
        .filter((a) => a.closest('table.board, p.others'))
        .map((a) => ({code: a.textContent, href: a.href})));
    const linked = new Map(links.map((l) => [l.code, l.href]));
    check(codes.every((c) => linked.has(c)) && linked.size === codes.length,
          `the index links a page for each of ${codes.length} instruments (${[...linked.keys()]})`);
    check(await page.$('canvas, #nq-data') === null, 'the index holds no chart and no bars');

    // The rise colour: an up row of the board in the colour --up names.
    const riseRgb = args.up === 'red' ? 'rgb(198, 40, 40)' : 'rgb(26, 127, 55)';
    const upCell = await page.$eval('table.board tr.up td.move', (td) => getComputedStyle(td).color)
        .catch(() => null);
    check(upCell === riseRgb, `a rise is shown ${args.up} on the board (${upCell})`);

    // The filter narrows the board to the codes that hold its text.
    await page.type('input.filter', codes[0]);
    const shown = await page.$$eval('table.board tbody tr',
                                    (rows) => rows.filter((r) => r.style.display !== 'none').length);
    const expected = codes.filter((c) => c.toLowerCase().includes(codes[0].toLowerCase())).length;
    check(shown === expected, `the filter shows ${shown} rows for '${codes[0]}'`);

    // Every page draws its charts, with round ticks and clock times.
    let busiest = null;
    for (const code of codes) {
      if (!linked.has(code)) continue;
      await page.goto(linked.get(code), {waitUntil: 'load'});
      const heading = await page.$eval('h1', (h) => h.textContent);
      const sections = await page.$$eval('section.chart[data-chart]', (ss) => ss.map((s) => ({
        id: s.id, bars: Number(s.dataset.bars), first: s.dataset.first, last: s.dataset.last,
        zone: s.querySelector('span.zone').textContent,
        priceTicks: (s.dataset.priceTicks || '').split('|').filter(Boolean),
        timeTicks: (s.dataset.timeTicks || '').split('|').filter(Boolean),
      })));
      check(heading === code && sections.length > 0, `${code}: its page with ${sections.length} charts`);
      for (const s of sections) {
        const where = `${code} ${s.id}`;
        check(s.first === '1' && Number(s.last) === s.bars, `${where}: every bar in view (${s.last})`);
        check(s.zone.includes(zone), `${where}: times named ${zone}`);
        const prices = s.priceTicks.map(Number);
        const steps = prices.slice(1).map((p, i) => p - prices[i]);
        const step = Number((steps[0] || 0).toPrecision(9));
        check(prices.length >= 2 && isRoundStep(step) &&
              steps.every((d) => Math.abs(d - step) < 1e-9 * Math.max(1, Math.abs(step))) &&
              prices.every((p) => Math.abs(p / step - Math.round(p / step)) < 1e-6),
              `${where}: round price ticks ${s.priceTicks.join(' ')}`);
        check(s.timeTicks.every((t) =>
            /^([01]\d|2[0-3]):[0-5]\d(:[0-5]\d)?( \d{4}-\d\d-\d\d)?$/.test(t) ||
            /^\d{4}(-\d\d(-\d\d)?| Q[1-4])?$/.test(t)),
              `${where}: clock times on the axis ${s.timeTicks.join(', ')}`);
      }
      const ticks = sections.find((s) => s.id === 'period-1');
      if (ticks && (!busiest || ticks.bars > busiest.bars)) busiest = {code, bars: ticks.bars};
    }
    check(errors.length === 0, `no errors and nothing fetched${errors.length ? ': ' + errors.join('; ') : ''}`);

    if (!check(busiest !== null, 'a tick chart to zoom')) return 1;
    await page.goto(linked.get(busiest.code), {waitUntil: 'load'});
    const data = await page.$eval('#nq-data', (e) => JSON.parse(e.textContent));
    const id = 'period-1';
    const chartIndex = await page.$eval(`#${id}`, (s) => Number(s.dataset.chart));
    const decoded = decodeChart(data.charts[chartIndex]);
    const csv = readBars(args.out, busiest.code, 1);
    check(csv !== null && csv.length === decoded.length,
          `${busiest.code}: the tick chart holds the ${csv ? csv.length : '?'} trades of its CSV`);

    // Zoom in with the wheel over the plot: the range in view narrows, down to one trade a candle.
    const before = await chartState(page, id);
    const box = await plotBox(page, id);
    const centre = {x: box.x + box.width / 2, y: box.y + box.height / 2};
    await page.mouse.move(centre.x, centre.y);
    await page.mouse.wheel({deltaY: -400});
    const once = await chartState(page, id);
    check(once.last - once.first < before.last - before.first,
          `the wheel zooms in: trades ${before.first}-${before.last} become ${once.first}-${once.last}`);
    let state = once;
    for (let i = 0; i < 40 && state.per > 1; ++i) {
      await page.mouse.wheel({deltaY: -400});
      state = await chartState(page, id);
    }
    check(state.per === 1, `zoomed down to single trades (${state.last - state.first + 1} in view)`);

    // Drag to pan: the range moves, its width stays.
    await page.mouse.move(centre.x, centre.y);
    await page.mouse.down();
    await page.mouse.move(centre.x + box.width / 4, centre.y, {steps: 5});
    await page.mouse.up();
    const panned = await chartState(page, id);
    check(panned.first < state.first && panned.last - panned.first === state.last - state.first,
          `a drag pans: ${state.first}-${state.last} become ${panned.first}-${panned.last}`);
    check(panned.timeTicks.length > 0, `time labels when zoomed in: ${panned.timeTicks.join(', ')}`);

    // Hovering a candle shows that trade's time and values.
    for (const fraction of [0.2, 0.5, 0.8]) {
      await page.mouse.move(box.x + box.width * fraction, centre.y);
      const hovered = await chartState(page, id);
      const values = await readout(page, id);
      if (!check(hovered.hover !== null, `hover at ${fraction} of the width finds a trade`)) continue;
      // The trade under the pointer: that far into the range in view (which may start and end
      // within a trade's slot, hence one either way).
      const under = hovered.first - 1 + fraction * (hovered.last - hovered.first + 1);
      check(Math.abs(hovered.hover + 0.5 - under) <= 1.5,
            `the crosshair takes the trade under the pointer (${hovered.hover + 1}, ` +
            `expected about ${Math.floor(under) + 1})`);
      const row = csv[hovered.hover];
      // A ticks file has one price for the four.
      for (const name of ['open', 'high', 'low', 'close']) {
        if (row[name] === undefined) row[name] = row.price;
      }
      const bar = decoded[hovered.hover];
      const same = (a, b) => Math.abs(Number(a) - Number(b)) < 1e-9;
      check(values.time === wallText(bar.t, true) &&
            same(values.open, row.open) && same(values.high, row.high) &&
            same(values.low, row.low) && same(values.close, row.close) &&
            same(values.volume.replace(/ /g, ''), row.volume) && values.bars === undefined,
            `trade ${hovered.hover + 1}: ${JSON.stringify(values)} against the CSV's ` +
            `${JSON.stringify(row)}`);
    }

    // A merged candle of a minute chart shows its bars' fold.
    const minuteId = (await page.$$eval('section.chart[data-chart]', (ss) => ss.map((s) => s.id)))
        .find((s) => s !== 'period-1' && /^period-[2-7]$/.test(s));
    if (minuteId) {
      const period = Number(minuteId.split('-')[1]);
      const rows = readBars(args.out, busiest.code, period);
      const mbox = await plotBox(page, minuteId);
      await page.mouse.move(mbox.x + mbox.width * 0.4, mbox.y + mbox.height / 2);
      const hovered = await chartState(page, minuteId);
      const values = await readout(page, minuteId);
      const s = hovered.hover;
      check(s !== null, `${minuteId}: hover finds a candle`);
      const group = rows.slice(s, s + (Number((values.bars || '1').replace(/ /g, ''))));
      const fold = {
        open: group[0].open, close: group[group.length - 1].close,
        high: Math.max(...group.map((r) => Number(r.high))),
        low: Math.min(...group.map((r) => Number(r.low))),
        volume: group.reduce((sum, r) => sum + Number(r.volume), 0),
      };
      const same = (a, b) => Math.abs(Number(a) - Number(b)) < 1e-9;
      check(same(values.open, fold.open) && same(values.high, fold.high) &&
            same(values.low, fold.low) && same(values.close, fold.close) &&
            same(values.volume.replace(/ /g, ''), fold.volume),
            `${minuteId}: the candle of bars ${s + 1}.. shows their fold ${JSON.stringify(values)}`);
    }

    // The buttons zoom out again and show every trade.
    await page.click(`#${id} button[data-act="all"]`);
    const all = await chartState(page, id);
    check(all.first === 1 && all.last === decoded.length, `'all' shows every trade (${all.last})`);

    // A screenshot that is not blank: decoded by the browser, many colours, rises and falls.
    const shot = await page.screenshot({fullPage: true});
    if (args.screenshot) fs.writeFileSync(args.screenshot, shot);
    const fallRgb = args.up === 'red' ? [26, 127, 55] : [198, 40, 40];
    const rise = args.up === 'red' ? [198, 40, 40] : [26, 127, 55];
    const blank = await browser.newPage();
    const pixels = await blank.evaluate(async (b64, riseC, fallC) => {
      const img = new Image();
      img.src = `data:image/png;base64,${b64}`;
      await img.decode();
      const canvas = document.createElement('canvas');
      canvas.width = img.width;
      canvas.height = img.height;
      const ctx = canvas.getContext('2d');
      ctx.drawImage(img, 0, 0);
      const d = ctx.getImageData(0, 0, img.width, img.height).data;
      const colours = new Set();
      let rises = 0;
      let falls = 0;
      const near = (i, c) => Math.abs(d[i] - c[0]) + Math.abs(d[i + 1] - c[1]) +
                             Math.abs(d[i + 2] - c[2]) < 12;
      for (let i = 0; i < d.length; i += 4) {
        colours.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
        if (near(i, riseC)) ++rises;
        if (near(i, fallC)) ++falls;
      }
      return {width: img.width, height: img.height, colours: colours.size, rises, falls};
    }, Buffer.from(shot).toString('base64'), rise, fallRgb);
    await blank.close();
    check(pixels.colours > 20 && pixels.rises > 50 && pixels.falls > 50,
          `the screenshot is not blank: ${pixels.width}x${pixels.height}, ${pixels.colours} ` +
          `colours, ${pixels.rises} rise and ${pixels.falls} fall pixels`);
    check(errors.length === 0, `still no errors${errors.length ? ': ' + errors.join('; ') : ''}`);
  } finally {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
  console.log(failures === 0 ? 'browser test passed' : `browser test: ${failures} checks failed`);
  return failures === 0 ? 0 : 1;
}

main().then((code) => process.exit(code), (error) => {
  console.error(`browser test failed: ${error.stack || error}`);
  process.exit(1);
});
