// The preview page of `orvane serve` in headless Chromium, used as a person
// would: drag a slider, see the wireframe, then the picture; compare what the
// page shows with what `orvane render` writes for the command line the page
// shows; open a picture of one's own; download the result.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { PNG } from 'pngjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const tool = process.env.ORVANE_TOOL ?? join(root, 'build', 'bin', 'orvane');
const outDir = process.env.ORVANE_BROWSER_OUT ?? join(here, 'out');
const browserPath = process.env.CHROMIUM ?? execFileSync('which', ['chromium'], { encoding: 'utf8' }).trim();

let server;
let url;
let browser;
let work;

// Starts `orvane serve --port 0` and reads the address it prints.
function startServer() {
  return new Promise((resolvePromise, reject) => {
    const child = spawn(tool, ['serve', '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const found = out.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
      if (found) resolvePromise({ child, url: found[0], output: () => out });
    });
    child.on('exit', (code) => reject(new Error(`orvane serve ended (${code}): ${out}`)));
  });
}

const decode = (bytes) => PNG.sync.read(Buffer.from(bytes));

function samePixels(a, b) {
  return a.width === b.width && a.height === b.height && Buffer.compare(a.data, b.data) === 0;
}

// The bytes of the picture the page shows, fetched from its own blob URL.
async function shownPng(page) {
  const base64 = await page.evaluate(async () => {
    const source = document.getElementById('picture').src;
    const bytes = new Uint8Array(await (await fetch(source)).arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  });
  return decode(Buffer.from(base64, 'base64'));
}

// Waits until the page shows the given kind of frame for its current settings.
function settled(page, kind) {
  return page.waitForFunction((want) => {
    const view = document.getElementById('view');
    return view.dataset.shownKind === want && view.dataset.shownGen === view.dataset.gen;
  }, kind);
}

// Shell words as the page quotes them: plain words and '...' with '\'' inside.
function shellWords(line) {
  const words = [];
  const pattern = /'((?:[^']|'\\'')*)'|(\S+)/g;
  for (const match of line.matchAll(pattern)) {
    words.push(match[1] !== undefined ? match[1].replaceAll("'\\''", "'") : match[2]);
  }
  return words;
}

// Runs the command line the page shows, writing its PNG into the work folder.
function renderAsShown(commandText, inputFolder) {
  const words = shellWords(commandText);
  assert.equal(words[0], 'orvane');
  assert.ok(words.includes('render'), commandText);
  const output = join(work, `render-${Date.now()}.png`);
  const args = words.slice(1).map((word, i, all) => (all[i - 1] === '-o' ? output : word));
  execFileSync(tool, args, { cwd: inputFolder ?? work, stdio: ['ignore', 'ignore', 'inherit'] });
  return decode(readFileSync(output));
}

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'orvane-browser-'));
  ({ child: server, url } = await startServer());
  browser = await chromium.launch({
    executablePath: browserPath,
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser?.close();
  if (server) {
    const ended = new Promise((done) => server.once('exit', (code, signal) => done({ code, signal })));
    server.kill('SIGTERM');
    const { code } = await ended;
    assert.equal(code, 0, 'orvane serve stops cleanly on SIGTERM');
  }
  rmSync(work, { recursive: true, force: true });
});

test('dragging a slider shows the wireframe, then the picture orvane render makes', async () => {
  const page = await browser.newPage({ viewport: { width: 1180, height: 720 } });
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  await page.goto(url);
  await settled(page, 'picture');

  // The controls come from the effect's own definitions.
  const distance = page.getByLabel('Distance to Image (slider)');
  assert.equal(await distance.getAttribute('min'), '0');
  assert.equal(await distance.getAttribute('max'), '100');
  assert.equal(await page.locator('#param-distance').getAttribute('min'), '-30000');
  assert.equal(await page.locator('#param-distance').getAttribute('max'), '30000');
  assert.equal(await page.getByLabel('Show Specular Highlight').isChecked(), false);
  assert.equal(await page.getByLabel('Draw Preview Wireframe').isChecked(), false);
  assert.ok(await page.getByLabel('Swivel (degrees)').isVisible());
  assert.ok(await page.getByLabel('Tilt (degrees)').isVisible());
  const first = await shownPng(page);

  // Hold the finished pictures back: the wireframe must come on its own.
  const held = [];
  const pictures = /\/render\?.*lane=picture/;
  await page.route(pictures, (route) => held.push(route));
  await page.getByLabel('Swivel (degrees)').fill('25');
  const box = await distance.boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + 4, y);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.45, y, { steps: 8 });
  await page.mouse.up();
  await settled(page, 'preview');
  const wireframe = await shownPng(page);
  assert.ok(!samePixels(first, wireframe), 'the wireframe differs from the first picture');

  // Newest first: the server drops the older ones the page gave up.
  await page.unroute(pictures);
  for (const route of held.reverse()) await route.continue().catch(() => {});
  await settled(page, 'picture');
  const picture = await shownPng(page);
  assert.ok(!samePixels(first, picture), 'the picture changed');
  assert.ok(!samePixels(wireframe, picture), 'the picture replaced the wireframe');

  const command = await page.locator('#command').textContent();
  assert.match(command, /^orvane render -o orvane\.png --swivel 25 --distance \d+(\.\d)?$/);
  assert.ok(samePixels(picture, renderAsShown(command)), `same pixels as ${command}`);

  // The download is the picture shown.
  const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#download').click()]);
  assert.ok(samePixels(picture, decode(readFileSync(await download.path()))));

  mkdirSync(outDir, { recursive: true });
  await page.screenshot({ path: join(outDir, 'serve.png') });
  assert.deepEqual(problems, []);
  await page.close();
});

// Drags the slider in steps a screen refresh apart, several times; the
// time from the last step to the new picture on screen (its frame painted),
// in milliseconds, for each drag.
async function dragLatencies(page, slider) {
  await page.evaluate(() => {
    const view = document.getElementById('view');
    const current = () => view.dataset.shownKind === 'picture' && view.dataset.shownGen === view.dataset.gen;
    window.drag = { lastInput: 0, shown: 0, shownGen: '' };
    document.addEventListener('input', () => { window.drag.lastInput = performance.now(); }, true);
    new MutationObserver(() => {
      if (!current()) return;
      const gen = view.dataset.gen;
      requestAnimationFrame(() => {
        if (current() && view.dataset.gen === gen) Object.assign(window.drag, { shown: performance.now(), shownGen: gen });
      });
    }).observe(view, { attributes: true });
  });
  const latencies = [];
  for (let run = 0; run < 5; run += 1) {
    const box = await slider.boundingBox();
    const y = box.y + box.height / 2;
    const from = box.x + 4 + (run % 2) * box.width * 0.3;
    const to = box.x + box.width * (0.2 + 0.05 * run);
    await page.mouse.move(from, y);
    await page.mouse.down();
    for (let step = 1; step <= 12; step += 1) {
      await page.mouse.move(from + ((to - from) * step) / 12, y);
      await page.waitForTimeout(16);
    }
    await page.mouse.up();
    await settled(page, 'picture');
    await page.waitForFunction(() => window.drag.shownGen === document.getElementById('view').dataset.gen);
    latencies.push(Math.round(await page.evaluate(() => window.drag.shown - window.drag.lastInput)));
  }
  return latencies;
}

const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];

test('a drag shows its picture at once; a 1080p layer is rendered at the size shown', async (t) => {
  const page = await browser.newPage({ viewport: { width: 1180, height: 720 } });
  await page.goto(url);
  await settled(page, 'picture');
  const slider = page.getByLabel('Distance to Image (slider)');
  const card = await dragLatencies(page, slider);
  t.diagnostic(`drag to picture on screen, the sample card: median ${median(card)} ms (${card.join(', ')})`);
  assert.equal(await page.locator('#picture').getAttribute('data-downsample'), '1');

  const layer = new PNG({ width: 1920, height: 1080 });
  for (let i = 0; i < 1920 * 1080; i += 1) {
    const x = i % 1920;
    const y = Math.floor(i / 1920);
    layer.data.set([x & 255, y & 255, (x ^ y) & 255, 255], i * 4);
  }
  const bytes = PNG.sync.write(layer, { deflateLevel: 1 });
  writeFileSync(join(work, 'layer.png'), bytes);
  await page.locator('#upload').setInputFiles({ name: 'layer.png', mimeType: 'image/png', buffer: bytes });
  await page.waitForFunction(() => document.getElementById('layer-info').textContent.startsWith('layer.png'));
  await settled(page, 'picture');
  const large = await dragLatencies(page, slider);
  t.diagnostic(`drag to picture on screen, a 1920 x 1080 layer: median ${median(large)} ms (${large.join(', ')})`);

  // Shown at about a third of its size, the layer is rendered at half
  // resolution, as a host does; the download is the full picture.
  const command = await page.locator('#command').textContent();
  assert.match(command, /^orvane render layer\.png -o orvane\.png --distance \d+(\.\d)?$/);
  assert.equal(await page.locator('#picture').getAttribute('data-downsample'), '2');
  const shown = await shownPng(page);
  assert.ok(samePixels(shown, renderAsShown(`${command} --downsample 1/2`, work)), 'the live picture');
  const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#download').click()]);
  const file = decode(readFileSync(await download.path()));
  assert.ok(samePixels(file, renderAsShown(command, work)), `the download is ${command}`);
  assert.ok(file.width > shown.width * 1.9);
  await page.locator('#reset-layer').click();
  await page.waitForFunction(() => document.getElementById('layer-info').textContent.startsWith('the built-in'));
  await page.close();
});

test('an opened picture becomes the layer; its name stays text', async () => {
  const page = await browser.newPage({ viewport: { width: 1180, height: 720 } });
  await page.goto(url);
  await settled(page, 'picture');

  const card = new PNG({ width: 64, height: 40 });
  for (let i = 0; i < 64 * 40; i += 1) {
    card.data.set([(i * 7) % 256, (i % 64) * 4, 200, i % 3 === 0 ? 128 : 255], i * 4);
  }
  const bytes = PNG.sync.write(card);
  const name = "<b onclick=x>it's mine.png";
  writeFileSync(join(work, name), bytes);
  await page.locator('#upload').setInputFiles({ name, mimeType: 'image/png', buffer: bytes });
  await page.waitForFunction((text) => document.getElementById('layer-info').textContent.startsWith(text), name);
  await page.getByLabel('Tilt (degrees)').fill('-30');
  await page.getByLabel('Show Specular Highlight').check();
  await settled(page, 'picture');

  const command = await page.locator('#command').textContent();
  assert.equal(command, `orvane render '<b onclick=x>it'\\''s mine.png' -o orvane.png --tilt -30 --specular`);
  assert.equal(await page.locator('#panel b').count(), 0, 'no markup from the file name');
  assert.ok(samePixels(await shownPng(page), renderAsShown(command, work)));

  await page.locator('#reset-layer').click();
  await page.waitForFunction(() => document.getElementById('layer-info').textContent.startsWith('the built-in'));
  await page.close();
});

test('host settings: half resolution and a background behind the wireframe', async () => {
  const page = await browser.newPage({ viewport: { width: 1180, height: 720 } });
  await page.goto(url);
  await settled(page, 'picture');
  await page.getByLabel('Swivel (degrees)').fill('-40');
  await page.locator('#downsample').selectOption('1/2');
  await page.getByLabel('Background colour').fill('#3366cc');
  await page.getByLabel('Fill with').check();
  await page.getByLabel('Draw Preview Wireframe').check();
  await settled(page, 'picture');

  const command = await page.locator('#command').textContent();
  assert.equal(command,
    "orvane render -o orvane.png --swivel -40 --preview --downsample 1/2 --background '#3366cc'");
  assert.equal(await page.locator('#command-note').textContent(), '');
  const shown = await shownPng(page);
  assert.ok(samePixels(shown, renderAsShown(command)));
  assert.deepEqual([...shown.data.subarray(0, 4)], [0x33, 0x66, 0xcc, 0xff], 'the background fills the frame');
  await page.close();
});

test('a number field keeps its last good value and says why; the command line wraps between options', async () => {
  const page = await browser.newPage({ viewport: { width: 1180, height: 720 } });
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.goto(url);
  await settled(page, 'picture');
  const field = page.locator('#param-distance');
  const note = page.locator('#param-distance-note');
  await field.fill('12');
  await settled(page, 'picture');
  const command = await page.locator('#command').textContent();
  assert.match(command, /--distance 12$/);
  const gen = await page.locator('#view').getAttribute('data-gen');

  for (const [text, message] of [
    ['', 'Distance to Image: enter a number; kept 12'],
    ['abc', "Distance to Image: 'abc' is not a number; kept 12"],
    ['40000', 'Distance to Image accepts -30000 to 30000; kept 12'],
    ['-30000.5', 'Distance to Image accepts -30000 to 30000; kept 12'],
  ]) {
    await field.fill(text);
    assert.equal(await note.textContent(), message, text);
    assert.equal(await field.getAttribute('aria-invalid'), 'true', text);
    assert.equal(await page.locator('#command').textContent(), command, `${text}: the command stays`);
    assert.equal(await page.locator('#view').getAttribute('data-gen'), gen, `${text}: nothing rendered`);
  }
  // Leaving the field shows the kept value again; a good one clears the note.
  await page.locator('#param-tilt').focus();
  assert.equal(await field.inputValue(), '12');
  await field.fill('-7.5');
  assert.equal(await note.textContent(), '');
  await settled(page, 'picture');
  assert.match(await page.locator('#command').textContent(), /--distance -7\.5$/);

  // A narrow window: the command takes several lines, each option whole.
  await page.getByLabel('Swivel (degrees)').fill('-40');
  await page.getByLabel('Show Specular Highlight').check();
  await page.locator('#downsample').selectOption('1/2');
  await page.setViewportSize({ width: 560, height: 720 });
  await settled(page, 'picture');
  const lines = await page.locator('#command').evaluate((node) => {
    const rects = [...node.querySelectorAll('.option')].map((span) => span.getClientRects().length);
    const range = document.createRange();
    range.selectNodeContents(node);
    const tops = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
    return { rects, lines: tops.size };
  });
  assert.ok(lines.lines > 1, `the command wraps (${lines.lines} lines)`);
  assert.ok(lines.rects.length >= 4);
  assert.ok(lines.rects.every((n) => n === 1), `no option is broken: ${lines.rects}`);
  assert.deepEqual(problems, []);
  await page.close();
});
