// The page in Debian's chromium, driven by playwright-core, with the
// programs of the same build as the oracle: what the page shows and saves
// must be what pixquill, quillpix and pixconvert write, byte for byte.
//
// Run by ctest (web/CMakeLists.txt), which names in the environment:
// PIXQUILL_WEB_PAGE (build/web/page), PIXQUILL_WEB_OUT (where the
// screenshots go), PIXQUILL_CHROMIUM, PIXQUILL_EXE, QUILLPIX_EXE,
// PIXCONVERT_EXE, PIXQUILL_SAMPLES, PIXQUILL_WEB_WEIGHT_BUDGET; NODE_PATH
// finds playwright-core. The source pictures come from fixtures.py, through
// Debian's Pillow.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const childProcess = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const { chromium } = require("playwright-core");

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the test through ctest`);
  return value;
};
const pageDir = env("PIXQUILL_WEB_PAGE");
const outDir = env("PIXQUILL_WEB_OUT");
const samples = env("PIXQUILL_SAMPLES");
const work = fs.mkdtempSync(path.join(os.tmpdir(), "pixquill-web-"));

const LIMIT = 1000;
// The page and everything it loads, in bytes at most: the build's budget
// (web/CMakeLists.txt), which the build checks too.
const WEIGHT_BUDGET = Number(env("PIXQUILL_WEB_WEIGHT_BUDGET"));

// ---- The programs -------------------------------------------------------

// Runs pixquill or quillpix on `source` (a file in `work`) into `destination`
// in `work`, where its cv.html lands too; answers the destination's bytes,
// or the quoted words of its message when it failed.
function program(exe, source, destination) {
  const run = childProcess.spawnSync(process.env[exe], [source, destination], { cwd: work });
  if (run.status === 0) return { bytes: fs.readFileSync(path.join(work, destination)) };
  // *** pixQuill ERROR "WORDS"
  const line = run.stderr.toString().split("\n")[0];
  const words = line.match(/^\*\*\* pixQuill ERROR "(.*)"$/);
  assert.ok(words, `${exe} ${source}: status ${run.status}, "${line}"`);
  return { message: words[1] };
}

const pixquill = (file) => program("PIXQUILL_EXE", file, "pixquill-out.txt");
const quillpix = (file) => program("QUILLPIX_EXE", file, "quillpix-out.wbmp");

// Runs pixconvert with `args` (options, then SRC and DEST, files in
// `work`); answers DEST's bytes, or the words of its message after
// "pixconvert: SRC: ".
function pixconvert(args) {
  const destination = args[args.length - 1];
  fs.rmSync(path.join(work, destination), { force: true });
  const run = childProcess.spawnSync(env("PIXCONVERT_EXE"), args, { cwd: work });
  if (run.status === 0) return { bytes: fs.readFileSync(path.join(work, destination)) };
  const line = run.stderr.toString().split("\n").find((l) => l.startsWith("pixconvert: "));
  assert.ok(line, `pixconvert ${args.join(" ")}: status ${run.status}, ${run.stderr}`);
  return { message: line.slice(line.indexOf(": ", "pixconvert: ".length) + 2) };
}

// The source pictures of fixtures.py, written once into `work`; null, with
// the reason, when Debian's Pillow is missing.
let fixtures;
function pictures() {
  if (fixtures !== undefined) return fixtures;
  const run = childProcess.spawnSync("/usr/bin/python3", [path.join(__dirname, "fixtures.py"), work]);
  fixtures = run.status === 0 ? null : `no Pillow for /usr/bin/python3: ${run.stderr}`.slice(0, 200);
  return fixtures;
}

function put(name, bytes) {
  fs.writeFileSync(path.join(work, name), bytes);
  return path.join(work, name);
}

// ---- Pictures -----------------------------------------------------------

function mbint(value) {
  const groups = [value & 0x7f];
  for (value >>>= 7; value > 0; value >>>= 7) groups.unshift(0x80 | (value & 0x7f));
  return groups;
}

// A WBMP of width x height whose every byte, padding bits included, comes
// from a generator seeded with `seed`.
function randomWbmp(width, height, seed) {
  const header = [0, 0, ...mbint(width), ...mbint(height)];
  const pixels = new Uint8Array(Math.ceil(width / 8) * height);
  let state = seed >>> 0 || 1;
  for (let i = 0; i < pixels.length; ++i) {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    pixels[i] = state & 0xff;
  }
  return Buffer.concat([Buffer.from(header), pixels]);
}

const rows = (width, height, char = ".") => (char.repeat(width) + "\n").repeat(height);

// ---- Server and browser -------------------------------------------------

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
};
// The paths the server answered.
const served = new Set();
let server;
let origin;
let browser;
// Whatever a page says on its console as an error, throws, or asks of
// another place than the page's own files.
const complaints = [];

function serve(request, response) {
  const name = decodeURIComponent(new URL(request.url, "http://x").pathname);
  const file = path.join(pageDir, name === "/" ? "index.html" : name);
  if (!file.startsWith(pageDir + path.sep) || !fs.existsSync(file)) {
    complaints.push(`served no ${name}`);
    response.writeHead(404).end();
    return;
  }
  const body = fs.readFileSync(file);
  served.add(name);
  const type = types[path.extname(file)] || "application/octet-stream";
  response.writeHead(200, { "Content-Type": type, "Cache-Control": "no-store" }).end(body);
}

// A page of the browser at `url` (the served page when none), watched for
// complaints, once the module has started.
async function openPage({ url = origin + "/", width = 1280, height = 860 } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, acceptDownloads: true });
  // Every wait is for an event, however long a loaded machine takes to
  // bring it: a hang is ctest's to end (web/CMakeLists.txt), no wait of
  // playwright's own has a time limit.
  context.setDefaultTimeout(0);
  const page = await context.newPage();
  page.on("console", (line) => {
    if (line.type() === "error") complaints.push(`console: ${line.text().slice(0, 300)}`);
  });
  page.on("pageerror", (error) => complaints.push(`page error: ${error.message}`));
  page.on("request", (request) => {
    const asked = request.url();
    const own = asked.startsWith(origin + "/") || asked.startsWith(pathToFileURL(pageDir).href);
    if (!own && !asked.startsWith("blob:") && !asked.startsWith("data:")) {
      complaints.push(`request to ${asked}`);
    }
  });
  await page.goto(url);
  await page.waitForSelector("body:not(.loading)");
  return page;
}

before(async () => {
  server = http.createServer(serve);
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  // playwright gives each launch a fresh profile directory of its own.
  browser = await chromium.launch({
    executablePath: env("PIXQUILL_CHROMIUM"),
    timeout: 0,
    args: [
      "--no-sandbox", // as root
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      "--disable-quic",
      "--disable-gpu",
    ],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// ---- What the page shows and saves ------------------------------------

const opened = (page) =>
  page.evaluate(() => performance.getEntriesByName("pixquill-open-drawn").length);

// Waits until the text area has followed the picture (it is written after
// the picture's frame).
const written = (page) => page.waitForSelector("body:not(.writing)", { state: "attached" });

// Opens `file` through the file input and waits until the page has drawn
// it, or has said why not; answers the open's time in milliseconds.
async function choose(page, file) {
  const before = await opened(page);
  await page.evaluate(() => (document.getElementById("message").textContent = "…"));
  // As a click that opens the chooser does first: the field, which names
  // the file open, is emptied, so that the same file may be chosen again.
  await page.$eval("#file", (input) => input.dispatchEvent(new Event("click")));
  await page.setInputFiles("#file", file);
  // Drawn, or refused with a message.
  await page.waitForFunction(
    (count) =>
      performance.getEntriesByName("pixquill-open-drawn").length > count ||
      !["…", ""].includes(document.getElementById("message").textContent),
    before,
  );
  await written(page);
  return page.evaluate(() => performance.getEntriesByName("pixquill-open-drawn").pop()?.duration);
}

// Clicks the save link `id` and answers the download it starts. A download
// that is slow to come is waited for, and said in the log once a minute.
async function save(page, id) {
  const started = Date.now();
  const slow = setInterval(
    () => console.log(`still waiting for the download of #${id}: ${Date.now() - started} ms`),
    60 * 1000,
  );
  try {
    const [download] = await Promise.all([page.waitForEvent("download"), page.click(`#${id}`)]);
    return { name: download.suggestedFilename(), bytes: fs.readFileSync(await download.path()) };
  } finally {
    clearInterval(slow);
  }
}

// Asks for a new blank picture of `width` x `height` (strings or numbers).
async function blank(page, width, height) {
  await page.fill("#width", String(width));
  await page.fill("#height", String(height));
  await page.click("#new");
  await written(page);
}

// The text area's text: reached first, as a reader reaches it, for a large
// picture's text is in only as far as it is seen until then.
async function text(page) {
  await page.focus("#picture");
  return page.inputValue("#picture");
}
const message = (page) => page.textContent("#message");
const size = (page) => page.textContent("#size");

// The canvas as a text picture: "." where white, "#" where black.
const canvasPicture = (page) =>
  page.evaluate(() => {
    const canvas = document.getElementById("canvas");
    const { data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
    let out = "";
    for (let y = 0; y < canvas.height; ++y) {
      for (let x = 0; x < canvas.width; ++x) out += data[(y * canvas.width + x) * 4] ? "." : "#";
      out += "\n";
    }
    return out;
  });

// Checks that the page shows `expected` and saves it as the programs do:
// the text as it is and the WBMP quillpix makes of it, both named `name`.
async function assertShows(page, expected, name) {
  await written(page);
  assert.equal(await text(page), expected);
  const lines = expected.split("\n").length - 1;
  assert.equal(await size(page), `${expected.indexOf("\n")} × ${lines}`);
  assert.equal(await canvasPicture(page), expected);
  const wbmp = await save(page, "download-wbmp");
  const pictureFile = await save(page, "download-text");
  assert.equal(wbmp.name, `${name}.wbmp`);
  assert.equal(pictureFile.name, `${name}.txt`);
  assert.equal(pictureFile.bytes.toString("latin1"), expected);
  put(`${name}.txt`, expected);
  assert.deepEqual(wbmp.bytes, quillpix(`${name}.txt`).bytes);
}

test("a WBMP opens as pixquill draws it and saves as quillpix writes it", async () => {
  const page = await openPage();
  const times = []; // of the 1000 x 1000 opens
  // [width, height, why]
  const table = [
    [1, 1, "the smallest"],
    [7, 3, "narrower than a byte: padding bits never show"],
    [8, 2, "one whole byte a row"],
    [9, 5, "a row of one byte and one bit"],
    [127, 128, "the widest one-byte side and the first two-byte one"],
    [1000, 1, "the widest row"],
    [1, 1000, "the highest column"],
    [333, 777, "odd sides"],
    [1000, 1000, "the largest the programs take"],
  ];
  for (const [width, height, why] of table) {
    const name = `random-${width}x${height}`;
    put(`${name}.wbmp`, randomWbmp(width, height, width * 7919 + height));
    const expected = pixquill(`${name}.wbmp`).bytes.toString("latin1");
    const time = await choose(page, path.join(work, `${name}.wbmp`));
    assert.equal(await message(page), "", why);
    assert.equal(typeof time, "number", why);
    await assertShows(page, expected, name);
    if (width === LIMIT && height === LIMIT) {
      times.push(time);
      for (let again = 0; again < 2; ++again) {
        times.push(await choose(page, path.join(work, `${name}.wbmp`)));
      }
    }
  }
  // From choosing the file to the page idle again, as seen from outside it:
  // the open drawn, the text area written as far as it is seen, and a task
  // after the next frame run. A 1000 x 1000 WBMP against an 8 x 8 one.
  put("small.wbmp", randomWbmp(8, 8, 88));
  const idle = async (file) => {
    const started = Date.now();
    await choose(page, path.join(work, file));
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
    return Date.now() - started;
  };
  const idles = [];
  for (let again = 0; again < 3; ++again) {
    idles.push([await idle("small.wbmp"), await idle(`random-${LIMIT}x${LIMIT}.wbmp`)]);
  }
  // The bundled sample: the page opens on its text, and its file too.
  const sample = fs.readFileSync(path.join(samples, "quill.txt"), "latin1");
  await choose(page, path.join(samples, "quill.wbmp"));
  await assertShows(page, sample, "quill");
  await page.context().close();
  console.log(
    `1000 x 1000 WBMP, from choosing the file to the frame that shows it: ` +
      `${times.map((t) => t.toFixed(1)).join(" ms, then ")} ms`,
  );
  console.log(
    `1000 x 1000 WBMP against 8 x 8, from choosing the file to the page idle again, seen from outside: ` +
      idles.map(([small, large]) => `${large} ms against ${small} ms (${large - small} ms beyond)`).join(", "),
  );
});

test("the page opens on the bundled sample, and a dropped file opens too", async () => {
  const page = await openPage();
  const sample = fs.readFileSync(path.join(samples, "quill.txt"), "latin1");
  await assertShows(page, sample, "quill");
  const wbmp = randomWbmp(19, 4, 42);
  put("dropped.wbmp", wbmp);
  await page.evaluate((bytes) => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array(bytes)], "dropped.wbmp"));
    document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true }));
  }, Array.from(wbmp));
  await page.waitForFunction(() => document.getElementById("size").textContent === "19 × 4");
  await assertShows(page, pixquill("dropped.wbmp").bytes.toString("latin1"), "dropped");
  await page.context().close();
});

test("typing redraws at once; a new picture has the chosen size", async () => {
  const page = await openPage();
  await blank(page, 12, 3);
  await assertShows(page, rows(12, 3), "picture");
  // An edit of two characters in the middle row.
  const edited = "............\n.....##.....\n............\n";
  await page.click("#picture");
  await page.keyboard.press("Control+Home");
  await page.keyboard.press("ArrowDown");
  for (let i = 0; i < 5; ++i) await page.keyboard.press("ArrowRight");
  await page.keyboard.press("Shift+ArrowRight");
  await page.keyboard.press("Shift+ArrowRight");
  await page.keyboard.type("##");
  await assertShows(page, edited, "picture");
  // A text without its last line end is read as quillpix reads it; the
  // saved text is pixquill's.
  await page.fill("#picture", "#.#\n.#.");
  assert.equal(await message(page), "");
  assert.equal(await canvasPicture(page), "#.#\n.#.\n");
  const saved = await save(page, "download-text");
  assert.equal(saved.bytes.toString(), "#.#\n.#.\n");
  put("picture.txt", "#.#\n.#.");
  assert.deepEqual((await save(page, "download-wbmp")).bytes, quillpix("picture.txt").bytes);
  // An edit of the largest picture, timed from its input event until the
  // page has handled it: the canvas then shows the pixel.
  await blank(page, LIMIT, LIMIT);
  // Reached first, as a reader reaches it: the text is then in whole.
  await page.focus("#picture");
  const edits = await page.evaluate(() => {
    const area = document.getElementById("picture");
    const context = document.getElementById("canvas").getContext("2d");
    const times = [];
    for (const char of "#.#") {
      area.value = char + area.value.slice(1);
      const start = performance.now();
      area.dispatchEvent(new Event("input"));
      times.push(performance.now() - start);
      if (context.getImageData(0, 0, 1, 1).data[0] !== (char === "." ? 255 : 0)) return [];
    }
    return times;
  });
  assert.equal(edits.length, 3);
  console.log(
    `an edit of a 1000 x 1000 text picture, from its input event to the canvas drawn: ` +
      `${edits.map((t) => t.toFixed(1)).join(" ms, then ")} ms`,
  );
  await page.fill("#picture", "#.#\n.#.");
  // The sizes the programs refuse.
  for (const [width, height] of [
    [0, 5],
    [LIMIT + 1, 5],
    [5, LIMIT + 1],
  ]) {
    await blank(page, width, height);
    assert.equal(await message(page), `a new picture is 1 to ${LIMIT} pixels wide and high`);
    assert.equal(await size(page), "3 × 2");
  }
  await page.context().close();
});

test("a fault in the text shows as quillpix words it; the last good picture stays", async () => {
  const page = await openPage();
  await blank(page, 5, 3);
  const good = rows(5, 3);
  // [text typed, why]
  const table = [
    ["..o..\n.....\n", "a letter"],
    [".....\n\t....\n", "a tab: shown by its code"],
    [".....\n..é..\n", "a character of two UTF-8 bytes"],
    [".....\n......\n", "a longer line"],
    [".....\n...\n", "a shorter line"],
    [".....\n\n.....\n", "an empty line"],
    [".....\n.....\n\n", "a line end too many at the end"],
    ["", "nothing at all"],
    [".".repeat(LIMIT + 1), "one column over the limit"],
    [".\n".repeat(LIMIT + 1), "one line over the limit"],
  ];
  for (const [typed, why] of table) {
    await page.fill("#picture", typed);
    put("picture.txt", typed);
    assert.equal(await message(page), quillpix("picture.txt").message, why);
    assert.equal(await canvasPicture(page), good, why);
    assert.equal((await save(page, "download-text")).bytes.toString(), good, why);
    // The canvas takes no click while it shows an older picture than the text.
    await page.click("#canvas", { position: { x: 1, y: 1 } });
    assert.equal(await text(page), typed, why);
  }
  await page.fill("#picture", "#....\n");
  assert.equal(await message(page), "");
  assert.equal(await canvasPicture(page), "#....\n");
  await page.context().close();
});

test("files: CR LF and a byte-order mark read, faults and sizes over the limit named", async () => {
  const page = await openPage();
  const sample = fs.readFileSync(path.join(samples, "quill.txt"), "latin1");
  // CR LF, as a picture saved on Windows: the text shows "\n" line ends.
  await choose(page, put("windows.txt", sample.replaceAll("\n", "\r\n")));
  assert.equal(await message(page), "");
  await assertShows(page, sample, "windows");
  await choose(page, put("marked.txt", "\ufeff" + sample));
  assert.equal(await message(page), "");
  await assertShows(page, sample, "marked");
  // Each refused file leaves the picture; a text picture's own text stays
  // in the text area to be mended. A text picture's fault is told as
  // quillpix tells it, any other file's as pixconvert does after its name.
  // [file, bytes, why]
  const table = [
    ["wide.txt", ".".repeat(LIMIT + 1) + "\n", "a line over the limit"],
    ["high.txt", "#\n".repeat(LIMIT + 1), "more lines than the limit"],
    ["lone-cr.txt", "..\r..\n", "a CR without LF"],
    ["wide.wbmp", randomWbmp(LIMIT + 1, 1, 5), "wider than the limit"],
    ["high.wbmp", randomWbmp(2, 70000, 5), "far higher than the limit"],
    ["cut.wbmp", randomWbmp(16, 16, 5).subarray(0, 20), "cut"],
    ["type1.wbmp", Buffer.from([1, 0, 1, 1, 0]), "another type"],
    ["empty.wbmp", Buffer.alloc(0), "no byte at all"],
    ["flat.wbmp", Buffer.from([0, 0, 0, 5]), "no width"],
    ["past31.wbmp", Buffer.from([0, 0, 0x88, 0x80, 0x80, 0x80, 0x05, 1]), "2^31 + 5"],
    ["cut.png", Buffer.from("89504e470d0a1a0a0000000d4948445200000010000000100800", "hex"), "a PNG cut short"],
  ];
  for (const [file, bytes, why] of table) {
    await choose(page, put("windows.txt", sample));
    put(file, bytes);
    // A picture too large gets the page's own advice: its fit fields.
    // pixconvert's own advice (its --fit) gives way to the page's.
    const refused = file.endsWith(".txt")
      ? ""
      : pixconvert([file, "out.wbmp"]).message.replace(/; add --fit \d+x\d+$/, "");
    const advice = refused.includes(`pixels, more than ${LIMIT} x ${LIMIT}`)
      ? `; fill Fit width and height (${LIMIT} at most), or choose a display`
      : "";
    const expected = file.endsWith(".txt") ? quillpix(file).message : `can't read "${file}": ${refused}${advice}`;
    await choose(page, path.join(work, file));
    assert.equal(await message(page), expected, why);
    assert.equal(await canvasPicture(page), sample, why);
    // A text area holds "\n" for CR LF and for a lone CR alike.
    const kept = file.endsWith(".txt") ? bytes.replace(/\r\n?/g, "\n") : sample;
    assert.equal(await text(page), kept, why);
  }
  await page.context().close();
});

// Where the middle of pixel (x, y) is in the window, the canvas scrolled
// into view: a save below the picture scrolls the page.
async function pixelPoint(page, x, y) {
  await page.locator("#canvas").scrollIntoViewIfNeeded();
  const box = await page.locator("#canvas").boundingBox();
  const cell = box.width / (await page.$eval("#canvas", (canvas) => canvas.width));
  return [box.x + (x + 0.5) * cell, box.y + (y + 0.5) * cell];
}

test("a click or a key toggles a pixel, in the picture and in its text", async () => {
  const page = await openPage();
  await blank(page, 8, 4);
  // Pixel 3 of row 1, at the middle of its square.
  await page.mouse.click(...(await pixelPoint(page, 3, 1)));
  const once = "........\n...#....\n........\n........\n";
  await assertShows(page, once, "picture");
  await page.mouse.click(...(await pixelPoint(page, 3, 1)));
  await assertShows(page, rows(8, 4), "picture");
  // With the keyboard: the cursor starts where the last click was.
  await page.focus("#canvas");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Space");
  assert.equal(await page.textContent("#where"), "line 3 column 5: black");
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
  await assertShows(page, "........\n........\n....#..#\n........\n", "picture");
  // A click leaves the text area scrolled where it was.
  await blank(page, 300, 300);
  const scrolled = () =>
    page.$eval("#picture", (area) => [area.scrollTop, area.scrollLeft, area.value.slice(0, 2)]);
  await page.$eval("#picture", (area) => {
    area.scrollTop = 200;
    area.scrollLeft = 200;
  });
  await page.mouse.click(...(await pixelPoint(page, 0, 0)));
  assert.deepEqual(await scrolled(), [200, 200, "#."]);
  await page.context().close();
});

test("from file:// the page opens a WBMP as pixquill draws it", async () => {
  const page = await openPage({ url: pathToFileURL(path.join(pageDir, "index.html")).href });
  put("local.wbmp", randomWbmp(40, 30, 77));
  await choose(page, path.join(work, "local.wbmp"));
  assert.equal(await message(page), "");
  assert.equal(await text(page), pixquill("local.wbmp").bytes.toString("latin1"));
  assert.equal(await canvasPicture(page), await text(page));
  await page.context().close();
});

test("every control is labelled and reached with Tab; the page fits 390 px", async () => {
  const page = await openPage({ width: 390, height: 844 });
  const unlabelled = await page.evaluate(() =>
    [...document.querySelectorAll("input, select, textarea, button, a, canvas, output")]
      .filter((e) => !(e.labels?.length || e.getAttribute("aria-label") || e.textContent.trim()))
      .map((e) => e.id),
  );
  assert.deepEqual(unlabelled, []);
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 390);
  // In the order they are seen; undo and redo wait for a change.
  const order = [
    "file",
    "display",
    "canvas-width",
    "canvas-height",
    "fit-width",
    "fit-height",
    "rotate",
    "frame",
    "frames",
    "palette",
    "dither",
    // the threshold slider waits for the threshold method
    "background",
    "invert",
    "width",
    "height",
    "new",
    "invert-picture",
    "zoom",
    "canvas",
    "picture",
    "for",
    // the preset's save waits for a preset
    "download-wbmp",
    "download-text",
    "download-pbm",
    "download-xbm",
    "layout",
    "name",
    "download-c",
    "download-py",
  ];
  const reached = [];
  for (let i = 0; i < order.length; ++i) {
    await page.keyboard.press("Tab");
    reached.push(await page.evaluate(() => document.activeElement.id));
  }
  assert.deepEqual(reached, order);
  await page.context().close();
});

// ---- Any picture, the options, the saves -------------------------------

// The controls as pixconvert's options name them; each left out is the
// default.
const defaults = {
  canvas: "",
  fit: "",
  rotate: 0,
  frame: 1,
  dither: "floyd-steinberg",
  threshold: 128,
  invert: false,
  background: "white",
};

// Moves the threshold slider to `value`, as a drag over it does.
const slide = (page, value) =>
  page.$eval(
    "#threshold",
    (slider, v) => {
      slider.value = v;
      slider.dispatchEvent(new Event("input"));
    },
    value,
  );

// Sets the page's controls to `options`, each change redrawing at once.
async function setOptions(page, options = {}) {
  const o = { ...defaults, ...options };
  const [canvasWidth = "", canvasHeight = ""] = o.canvas ? o.canvas.split("x") : [];
  await page.fill("#canvas-width", canvasWidth);
  await page.fill("#canvas-height", canvasHeight);
  const [width = "", height = ""] = o.fit ? o.fit.split("x") : [];
  if (!o.canvas) {
    await page.fill("#fit-width", width);
    await page.fill("#fit-height", height);
  }
  await page.selectOption("#rotate", String(o.rotate));
  await page.fill("#frame", String(o.frame));
  await page.selectOption("#dither", o.dither);
  await slide(page, o.threshold);
  await page.setChecked("#invert", o.invert);
  await page.selectOption("#background", o.background);
  await written(page);
}

// pixconvert's arguments for the same options, as the page's #command
// shows them: the threshold counts for the threshold method only.
function optionArguments(options = {}) {
  const o = { ...defaults, ...options };
  const args = [];
  if (o.canvas) args.push("--canvas", o.canvas);
  if (o.fit) args.push("--fit", o.fit);
  if (o.rotate) args.push("--rotate", String(o.rotate));
  if (o.frame !== 1) args.push("--frame", String(o.frame));
  if (o.dither !== defaults.dither) args.push("--dither", o.dither);
  if (o.dither === "threshold" && o.threshold !== defaults.threshold) {
    args.push("--threshold", String(o.threshold));
  }
  if (o.invert) args.push("--invert");
  if (o.background !== defaults.background) args.push("--background", o.background);
  return args;
}

const command = (page) => page.textContent("#command");

test("pictures open as pixconvert reads them, with each option, and show its command", async (t) => {
  const missing = pictures();
  if (missing) return t.skip(missing);
  fs.copyFileSync(path.join(samples, "quill.wbmp"), path.join(work, "quill.wbmp"));
  const page = await openPage();
  // [source, options, why]
  const table = [
    ["grey.png", {}, "a grey PNG: floyd-steinberg, pixconvert's default"],
    ["palette.png", {}, "a palette PNG"],
    ["alpha.png", {}, "a PNG with alpha, over white"],
    ["alpha.png", { background: "black" }, "a PNG with alpha, over black"],
    ["colour.jpg", {}, "a JPEG"],
    ["colour.gif", {}, "a GIF"],
    ["colour.bmp", {}, "a BMP"],
    ["grey.pgm", {}, "a PGM"],
    ["colour.ppm", {}, "a PPM"],
    ["colour.jpg", { fit: "128x64" }, "fitted to a display"],
    ["colour.ppm", { fit: "40x1000" }, "fitted by its width"],
    ["grey.png", { dither: "atkinson" }, "atkinson"],
    ["grey.png", { dither: "bayer" }, "bayer"],
    ["grey.png", { dither: "threshold" }, "threshold at 128"],
    ["grey.png", { dither: "threshold", threshold: 90 }, "threshold at 90"],
    ["colour.gif", { dither: "threshold", threshold: 200, invert: true }, "inverted"],
    ["alpha.png", { fit: "84x48", dither: "atkinson", invert: true, background: "black" }, "all at once"],
    ["quill.wbmp", {}, "a WBMP as it is"],
    ["quill.wbmp", { fit: "32x16" }, "a one-bit source scaled"],
    ["grey.png", { threshold: 90 }, "the slider under floyd-steinberg: left out, as it does nothing"],
    ["colour.jpg", { canvas: "128x64" }, "on a canvas, the margin white"],
    ["alpha.png", { canvas: "296x128", background: "black" }, "on a canvas, the margin black"],
    ["quill.wbmp", { canvas: "200x200" }, "a one-bit source enlarged onto a canvas"],
    ["colour.jpg", { rotate: 90 }, "a quarter turn clockwise"],
    ["colour.ppm", { rotate: 270, canvas: "64x128" }, "turned, then onto a canvas"],
    ["turned.jpg", {}, "a phone's photo, turned upright by its EXIF orientation"],
    ["turned.jpg", { rotate: 180, fit: "50x50" }, "upright, then turned and fitted"],
    ["frames.gif", {}, "a GIF's first frame"],
    ["frames.gif", { frame: 3 }, "a GIF's third frame, composed on its screen"],
  ];
  for (const [source, options, why] of table) {
    await setOptions(page, options);
    await choose(page, path.join(work, source));
    // A GIF of several frames gives its first with a note, as pixconvert's.
    const note = source === "frames.gif" && !options.frame;
    assert.equal(await message(page), note ? "frames.gif: 3 frames; the first is taken (Every frame for all)" : "", why);
    const base = source.replace(/\.[^.]*$/, "");
    const args = [...optionArguments(options), source];
    // The picture shown, and the save.
    assert.equal(await canvasPicture(page), pixconvert([...args, "out.txt"]).bytes.toString(), why);
    const saved = await save(page, "download-wbmp");
    assert.equal(saved.name, `${base}.wbmp`, why);
    assert.deepEqual(saved.bytes, pixconvert([...args, "out.wbmp"]).bytes, why);
    // The command line the page shows gives the same bytes (written
    // beside, since one of the rows saves over its source's name).
    const shown = await command(page);
    assert.equal(shown, ["pixconvert", ...args, `${base}.wbmp`].join(" "), why);
    const given = [...shown.split(" ").slice(1, -1), "out.wbmp"];
    assert.deepEqual(pixconvert(given).bytes, saved.bytes, why);
  }
  // A change of a control starts again from the source: there and back.
  await setOptions(page, { fit: "128x64" });
  await choose(page, path.join(work, "colour.jpg"));
  const fitted = await canvasPicture(page);
  await setOptions(page, { fit: "20x20", dither: "bayer", invert: true });
  await setOptions(page, { fit: "128x64" });
  assert.equal(await canvasPicture(page), fitted);
  // The display presets fill the canvas; an OLED's preview lights the
  // drawn pixels on a dark ground.
  const emissive = () => page.$eval("#canvas", (canvas) => canvas.classList.contains("emissive"));
  await page.selectOption("#display", "296x128");
  await written(page);
  assert.deepEqual(
    [await page.inputValue("#canvas-width"), await page.inputValue("#canvas-height"), await size(page)],
    ["296", "128", "296 × 128"],
  );
  assert.equal(await emissive(), false);
  // The fit fields stand aside while there is a canvas.
  assert.equal(await command(page), "pixconvert --canvas 296x128 colour.jpg colour.wbmp");
  await page.selectOption("#display", "128x64");
  await written(page);
  assert.equal(await emissive(), true);
  await page.selectOption("#display", "");
  await written(page);
  assert.equal(await page.inputValue("#canvas-width"), "");
  assert.equal(await emissive(), false);
  // The slider counts only for the threshold method.
  assert.equal(await page.isDisabled("#threshold"), true);
  await page.selectOption("#dither", "threshold");
  assert.equal(await page.isDisabled("#threshold"), false);
  // The file field names the file whose picture is open.
  assert.equal(await page.$eval("#file", (input) => input.files[0]?.name), "colour.jpg");
  await page.context().close();
});

test("every save format and layout is pixconvert's, with its name or the one given", async (t) => {
  const missing = pictures();
  if (missing) return t.skip(missing);
  const page = await openPage();
  await setOptions(page, { fit: "84x48" });
  await choose(page, path.join(work, "colour.jpg"));
  // [save, suffix, layout, name]
  const table = [
    ["download-wbmp", ".wbmp"],
    ["download-text", ".txt"],
    ["download-pbm", ".pbm"],
    ["download-xbm", ".xbm"],
    ["download-xbm", ".xbm", "horizontal", "icon"],
    ["download-c", ".h", "horizontal"],
    ["download-c", ".h", "vertical"],
    ["download-c", ".h", "horizontal-lsb"],
    ["download-c", ".h", "vertical", "logo_128"],
    ["download-py", ".py", "horizontal"],
    ["download-py", ".py", "vertical"],
    ["download-py", ".py", "horizontal-lsb"],
  ];
  for (const [id, suffix, layout = "horizontal", name = ""] of table) {
    const why = `${id} ${layout} ${name}`;
    await page.selectOption("#layout", layout);
    await page.fill("#name", name);
    const saved = await save(page, id);
    assert.equal(saved.name, `colour${suffix}`, why);
    const args = ["--fit", "84x48"];
    if (layout !== "horizontal" && [".h", ".py"].includes(suffix)) args.push("--layout", layout);
    if (name) args.push("--name", name);
    args.push("colour.jpg", `colour${suffix}`);
    assert.deepEqual(saved.bytes, pixconvert(args).bytes, why);
    assert.equal(await command(page), ["pixconvert", ...args].join(" "), why);
  }
  // Each preset, from the table the page takes them from: its save, and the
  // command the page shows, give the same bytes.
  await page.fill("#name", "");
  const presets = await page.$$eval("#for option", (options) => options.map((o) => o.value));
  assert.equal(presets[0], "", "the first entry is none");
  assert.ok(presets.includes("ssd1306"));
  for (const preset of presets.slice(1)) {
    await page.selectOption("#for", preset);
    assert.equal(await page.isVisible("#download-for"), true, preset);
    const saved = await save(page, "download-for");
    const shown = await command(page);
    const args = ["--fit", "84x48", "--for", preset, "colour.jpg", saved.name];
    assert.equal(shown, ["pixconvert", ...args].join(" "), preset);
    assert.deepEqual(saved.bytes, pixconvert(args).bytes, preset);
  }
  await page.selectOption("#for", "");
  assert.equal(await page.isVisible("#download-for"), false);
  // A name C does not take: no save, and the library's words.
  await page.fill("#name", "2bad");
  await page.click("#download-c");
  assert.match(await message(page), /^can't save "colour\.h": the name "2bad": \S/);
  await page.context().close();
});

// The canvas's colours, each once, as "r,g,b".
const canvasColours = (page) =>
  page.evaluate(() => {
    const canvas = document.getElementById("canvas");
    const { data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
    const seen = new Set();
    for (let i = 0; i < data.length; i += 4) seen.add(`${data[i]},${data[i + 1]},${data[i + 2]}`);
    return [...seen].sort();
  });

test("every frame and a palette's planes: each save is pixconvert's, the frames play", async (t) => {
  const missing = pictures();
  if (missing) return t.skip(missing);
  const page = await openPage();
  await setOptions(page, {});
  await choose(page, path.join(work, "frames.gif"));
  await page.setChecked("#frames", true);
  await written(page);
  // --frames takes neither --frame nor --palette, and holds in .pbm, .h and .py alone.
  assert.deepEqual([await page.isDisabled("#frame"), await page.isDisabled("#palette")], [true, true]);
  for (const id of ["download-wbmp", "download-text", "download-xbm"]) {
    assert.equal(await page.isVisible(`#${id}`), false, id);
  }
  // [save, suffix, layout]
  const frameSaves = [
    ["download-pbm", ".pbm"],
    ["download-c", ".h", "horizontal"],
    ["download-c", ".h", "vertical"],
    ["download-py", ".py", "horizontal-lsb"],
  ];
  for (const [id, suffix, layout = "horizontal"] of frameSaves) {
    await page.selectOption("#layout", layout);
    const saved = await save(page, id);
    const args = ["--frames", ...(layout !== "horizontal" ? ["--layout", layout] : [])];
    args.push("frames.gif", `frames${suffix}`);
    assert.deepEqual(saved.bytes, pixconvert(args).bytes, `${id} ${layout}`);
    assert.equal(await command(page), ["pixconvert", ...args].join(" "), `${id} ${layout}`);
  }
  // The frames play, one after another: the canvas shows each of
  // pixconvert's, and nothing else, until all three were seen.
  const frames = [1, 2, 3].map((n) => pixconvert(["--frame", String(n), "frames.gif", "out.txt"]).bytes.toString());
  assert.equal(new Set(frames).size, 3);
  const seen = new Set();
  while (seen.size < 3) {
    const shown = await canvasPicture(page);
    assert.ok(frames.includes(shown), "a frame of pixconvert's");
    seen.add(shown);
    await page.waitForTimeout(40);
  }
  await page.setChecked("#frames", false);
  await written(page);
  assert.equal(await page.isVisible("#download-wbmp"), true);

  // Three colours, unscaled: the red of the picture's middle stays red.
  await setOptions(page, {});
  await choose(page, path.join(work, "colour.jpg"));
  // [palette, dither, invert, save, suffix, preset]
  const paletteSaves = [
    ["black-white-red", "floyd-steinberg", false, "download-c", ".h"],
    ["black-white-red", "threshold", false, "download-py", ".py"],
    ["black-white-yellow", "floyd-steinberg", true, "download-c", ".h"],
    ["black-white-yellow", "floyd-steinberg", false, "download-for", ".h", "ssd1306"],
  ];
  await page.selectOption("#layout", "horizontal");
  for (const [palette, dither, invert, id, suffix, preset = ""] of paletteSaves) {
    const why = `${palette} ${dither} ${invert} ${id}`;
    await page.selectOption("#palette", palette);
    await page.selectOption("#dither", dither);
    await page.setChecked("#invert", invert);
    await page.selectOption("#for", preset);
    await written(page);
    // Atkinson and bayer are no palette's; only .h and .py hold two planes.
    assert.deepEqual(
      await page.$$eval("#dither option:disabled", (options) => options.map((o) => o.value)),
      ["atkinson", "bayer"],
    );
    assert.equal(await page.isVisible("#download-pbm"), false, why);
    // Shown in the palette's colours.
    const colour = palette === "black-white-red" ? "255,0,0" : "255,255,0";
    assert.deepEqual(await canvasColours(page), ["0,0,0", colour, "255,255,255"].sort(), why);
    const saved = await save(page, id);
    const args = ["--palette", palette];
    if (dither !== "floyd-steinberg") args.push("--dither", dither);
    if (invert) args.push("--invert");
    if (preset) args.push("--for", preset);
    args.push("colour.jpg", `colour${suffix}`);
    assert.deepEqual(saved.bytes, pixconvert(args).bytes, why);
    assert.equal(await command(page), ["pixconvert", ...args].join(" "), why);
  }
  // A preset of one picture only has no save for the planes.
  await page.selectOption("#for", "lvgl");
  assert.equal(await page.isVisible("#download-for"), false);
  await page.context().close();
});

test("a WebP comes through the browser's decoder, and the page says so", async (t) => {
  const missing = pictures();
  if (missing) return t.skip(missing);
  const page = await openPage();
  await choose(page, path.join(work, "colour.webp"));
  assert.equal(await message(page), "");
  assert.equal(await size(page), "150 × 100");
  assert.match(await page.textContent("#decoder"), /decoded by this browser \(WEBP\)/);
  assert.equal(await page.isVisible("#decoder"), true);
  assert.match(await page.textContent("#command-note"), /pixconvert does not read WEBP/);
  // A lossless WebP of the PPM's pixels: the same picture as pixconvert's.
  const saved = await save(page, "download-wbmp");
  assert.deepEqual(saved.bytes, pixconvert(["colour.ppm", "out.wbmp"]).bytes);
  // The next picture is pixconvert's again.
  await choose(page, path.join(work, "colour.ppm"));
  assert.equal(await page.isVisible("#decoder"), false);
  await page.context().close();
});

// ---- Touching up --------------------------------------------------------

// The canvas as the screen shows it, one value a screen pixel (its red),
// row by row: decoded by the browser from a screenshot of the stage.
async function screenPixels(page) {
  const canvas = page.locator("#canvas");
  await canvas.scrollIntoViewIfNeeded();
  const box = await canvas.boundingBox();
  // Its box may start inside a screen pixel, where the browser draws it
  // from the next one.
  const clip = { x: Math.round(box.x), y: Math.round(box.y), width: box.width, height: box.height };
  const shot = await page.screenshot({ clip });
  return page.evaluate(async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
    const context = new OffscreenCanvas(bitmap.width, bitmap.height).getContext("2d");
    context.drawImage(bitmap, 0, 0);
    const { data } = context.getImageData(0, 0, bitmap.width, bitmap.height);
    return { width: bitmap.width, height: bitmap.height, red: Array.from(data.filter((_, i) => i % 4 === 0)) };
  }, shot.toString("base64"));
}

test("touching up: a drag draws and erases, undo and redo, invert all, zoom with a grid", async () => {
  const page = await openPage();
  await blank(page, 16, 8);
  await page.selectOption("#zoom", "8");
  // Presses on pixel `from`, drags to `to`, lets go.
  const drag = async (from, to) => {
    await page.mouse.move(...(await pixelPoint(page, ...from)));
    await page.mouse.down();
    await page.mouse.move(...(await pixelPoint(page, ...to)), { steps: 12 });
    await page.mouse.up();
    await written(page);
  };
  const row = (marks) => [...marks].map((c) => c).join("") + "\n";
  const white = row(".".repeat(16));
  // The first pixel is white: the pen draws black.
  await drag([1, 2], [12, 2]);
  const drawn = white.repeat(2) + row(".############...") + white.repeat(5);
  await assertShows(page, drawn, "picture");
  // The first pixel is black: the pen erases.
  await drag([5, 2], [8, 2]);
  const erased = white.repeat(2) + row(".####....####...") + white.repeat(5);
  await assertShows(page, erased, "picture");
  // Undo and redo, with the keys and the buttons; each stroke is one step.
  await page.focus("#canvas");
  await page.keyboard.press("Control+z");
  await assertShows(page, drawn, "picture");
  await page.keyboard.press("Control+Shift+z");
  await assertShows(page, erased, "picture");
  await page.click("#undo");
  await page.click("#undo");
  await assertShows(page, rows(16, 8), "picture");
  await page.click("#redo");
  await assertShows(page, drawn, "picture");
  // A change after an undo leaves nothing to redo.
  await page.click("#invert-picture");
  const inverted = drawn.replaceAll(".", "x").replaceAll("#", ".").replaceAll("x", "#");
  await assertShows(page, inverted, "picture");
  assert.equal(await page.isDisabled("#redo"), true);
  await page.keyboard.press("Control+z");
  await assertShows(page, drawn, "picture");
  // At 8 x each pixel is an 8 x 8 square of one colour, but for the grid
  // at its left and top, of neither: no pixel smoothed into another.
  const screen = await screenPixels(page);
  assert.deepEqual([screen.width, screen.height], [16 * 8, 8 * 8]);
  const expected = drawn.replaceAll("\n", "");
  for (let y = 0; y < screen.height; ++y) {
    for (let x = 0; x < screen.width; ++x) {
      const value = screen.red[y * screen.width + x];
      const colour = expected[Math.floor(y / 8) * 16 + Math.floor(x / 8)] === "." ? 255 : 0;
      if (x % 8 === 0 || y % 8 === 0) assert.notEqual(value, colour, `grid at ${x}, ${y}`);
      else assert.equal(value, colour, `pixel at ${x}, ${y}`);
    }
  }
  // Below 8 x, no grid: every screen pixel is the picture's.
  await page.selectOption("#zoom", "4");
  assert.equal(await page.isVisible("#grid"), false);
  const small = await screenPixels(page);
  assert.deepEqual([small.width, small.height], [16 * 4, 8 * 4]);
  assert.ok(small.red.every((value) => value === 0 || value === 255));
  await page.context().close();
});

// Presses Tab until `id` has the focus.
async function tabTo(page, id) {
  for (let i = 0; i < 40; ++i) {
    if ((await page.evaluate(() => document.activeElement.id)) === id) return;
    await page.keyboard.press("Tab");
  }
  assert.fail(`Tab never reached #${id}`);
}

test("from file:// at 390 px, with the keyboard alone: a display, touch up, undo, save", async () => {
  const page = await openPage({
    url: pathToFileURL(path.join(pageDir, "index.html")).href,
    width: 390,
    height: 844,
  });
  put("keys.wbmp", randomWbmp(200, 150, 2024));
  // The file chooser is the browser's own.
  await choose(page, path.join(work, "keys.wbmp"));
  await tabTo(page, "display");
  // 128 x 64, then 128 x 32, 84 x 48.
  for (let i = 0; i < 3; ++i) await page.keyboard.press("ArrowDown");
  await written(page);
  assert.equal(await page.inputValue("#display"), "84x48");
  assert.equal(await size(page), "84 × 48");
  const fitted = pixconvert(["--canvas", "84x48", "keys.wbmp", "out.txt"]).bytes.toString();
  assert.equal(await canvasPicture(page), fitted);
  // Pixel (1, 1) turned over, undone, redone.
  await tabTo(page, "canvas");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Space");
  await page.keyboard.press("Control+z");
  await assertShows(page, fitted, "keys");
  await page.keyboard.press("Control+Shift+z");
  const at = 1 * 85 + 1;
  const touched = fitted.slice(0, at) + (fitted[at] === "." ? "#" : ".") + fitted.slice(at + 1);
  await written(page);
  assert.equal(await text(page), touched);
  await tabTo(page, "download-wbmp");
  const [download] = await Promise.all([page.waitForEvent("download"), page.keyboard.press("Enter")]);
  put("keys.txt", touched);
  assert.deepEqual(fs.readFileSync(await download.path()), quillpix("keys.txt").bytes);
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 390);
  await page.context().close();
});

// ---- Figures and screenshots ---------------------------------------------

test("figures: a 4000 x 3000 JPEG fitted to 128 x 64, the slider on 1000 x 1000", async (t) => {
  const missing = pictures();
  if (missing) return t.skip(missing);
  const page = await openPage();
  await setOptions(page, { fit: "128x64" });
  const opens = [];
  for (let i = 0; i < 3; ++i) opens.push(await choose(page, path.join(work, "large.jpg")));
  assert.equal(await size(page), "85 × 64");
  assert.deepEqual(
    (await save(page, "download-wbmp")).bytes,
    pixconvert(["--fit", "128x64", "large.jpg", "out.wbmp"]).bytes,
  );
  console.log(
    `4000 x 3000 JPEG fitted to 128 x 64 (floyd-steinberg), from choosing the file to the frame ` +
      `that shows it: ${opens.map((t) => t.toFixed(1)).join(" ms, then ")} ms`,
  );
  await setOptions(page, { dither: "threshold" });
  await choose(page, path.join(work, "large-grey.png"));
  assert.equal(await size(page), "1000 × 1000");
  const handled = [];
  const drawn = [];
  for (const value of [100, 110, 120, 130, 140]) {
    const before = await page.evaluate(() => performance.getEntriesByName("pixquill-convert-drawn").length);
    await slide(page, value);
    await page.waitForFunction(
      (count) => performance.getEntriesByName("pixquill-convert-drawn").length > count,
      before,
    );
    const [sync, frame] = await page.evaluate(() => [
      performance.getEntriesByName("pixquill-convert-handled").pop().duration,
      performance.getEntriesByName("pixquill-convert-drawn").pop().duration,
    ]);
    handled.push(sync);
    drawn.push(frame);
  }
  assert.equal(await page.textContent("#threshold-value"), "140");
  assert.deepEqual(
    (await save(page, "download-wbmp")).bytes,
    pixconvert(["--dither", "threshold", "--threshold", "140", "large-grey.png", "out.wbmp"]).bytes,
  );
  console.log(
    `the threshold slider on a 1000 x 1000 grey PNG, from its input to the picture converted ` +
      `and put on the canvas: ${handled.map((t) => t.toFixed(1)).join(", ")} ms; to the frame ` +
      `drawn: ${drawn.map((t) => t.toFixed(1)).join(", ")} ms`,
  );
  await page.context().close();
});

test("screenshots: a photo on a 128 x 64 OLED, inverted on black, for ssd1306, on a desktop and a phone", async (t) => {
  const missing = pictures();
  if (missing) return t.skip(missing);
  // [file, width, height]
  for (const [file, width, height] of [
    ["page-desktop.png", 1280, 860],
    ["page-phone.png", 390, 844],
  ]) {
    const page = await openPage({ width, height });
    await page.selectOption("#display", "128x64");
    await page.setChecked("#invert", true);
    await page.selectOption("#background", "black");
    await page.selectOption("#for", "ssd1306");
    await choose(page, path.join(work, "photo.jpg"));
    assert.equal(await size(page), "128 × 64");
    await page.screenshot({ path: path.join(outDir, file), fullPage: true });
    await page.context().close();
  }
});

test("the page weighs no more than its budget, asked for nothing elsewhere, and logged no error", () => {
  // Every file of the page's folder counts, the icon too, which a browser
  // with a window asks for.
  const sizes = fs
    .readdirSync(pageDir)
    .map((name) => [name, fs.statSync(path.join(pageDir, name)).size]);
  const weight = sizes.reduce((sum, [, bytes]) => sum + bytes, 0);
  const list = sizes.map(([name, bytes]) => `${name} ${bytes}`).join(", ");
  console.log(`the page and all it loads: ${weight} bytes (${list})`);
  assert.ok(weight <= WEIGHT_BUDGET, `${weight} bytes, more than ${WEIGHT_BUDGET}`);
  for (const name of ["/", "/page.js", "/pixquill.js", "/style.css"]) {
    assert.ok(served.has(name), name);
  }
  assert.deepEqual(complaints, []);
});
