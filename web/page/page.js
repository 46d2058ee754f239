// The page's script. It moves bytes between the page and the module
// (pixquill.js: the library in WebAssembly, calls named page_* in
// web/wasm/page.cpp) and draws; every reading, converting, writing and
// checking of a picture, and every fault's words, are the module's. A
// classic script: a page opened from file:// runs no module script.
"use strict";
(function () {
  const $ = (id) => document.getElementById(id);
  const fileInput = $("file");
  const canvas = $("canvas");
  const grid = $("grid");
  const cursorBox = $("cursor");
  const textArea = $("picture");
  const message = $("message");
  const sizeOut = $("size");
  const where = $("where");
  const decoder = $("decoder");
  const command = $("command");
  const commandNote = $("command-note");
  const controls = {
    display: $("display"),
    canvasWidth: $("canvas-width"),
    canvasHeight: $("canvas-height"),
    fitWidth: $("fit-width"),
    fitHeight: $("fit-height"),
    rotate: $("rotate"),
    frame: $("frame"),
    frames: $("frames"),
    palette: $("palette"),
    dither: $("dither"),
    threshold: $("threshold"),
    invert: $("invert"),
    background: $("background"),
  };
  const preset = $("for");
  // The save links, each for the row of the module's table of targets its
  // data-target names (#download-for: the preset chosen); `row` is learnt
  // at the start.
  const saves = [...document.querySelectorAll("a[data-target]")].map((link) => ({ link, row: -1 }));
  const presetSave = saves.find((save) => save.link.id === "download-for");
  // What the browser is told a download is, by its suffix.
  const types = {
    ".wbmp": "image/vnd.wap.wbmp",
    ".txt": "text/plain",
    ".pbm": "image/x-portable-bitmap",
    ".xbm": "image/x-xbitmap",
    ".h": "text/x-c",
    ".c": "text/x-c",
    ".py": "text/x-python",
  };
  // The module's table of targets, row by row (start() reads it).
  const targets = [];

  let m = null; // the module, once started
  let page = 0; // its page record
  // The name the saves take, and a fault message names: the opened file's
  // without its suffix.
  let name = $("download-wbmp").download.replace(/\.wbmp$/, "");
  // The source as pixconvert would be given it, and the suffix of the last
  // save asked for: the command line's two files.
  let sourceName = name + ".txt";
  let lastRow = -1; // the table row of the last save: the command line's destination
  let browserDecoded = ""; // the format this browser decoded, if it did
  let width = 0;
  let height = 0;
  const cursor = { x: 0, y: 0, shown: false };
  // The enumerations' numbers by the names the controls show (the module's).
  const numbers = { dither: {}, background: {}, layout: {}, palette: {} };

  function say(text) {
    message.textContent = text;
  }

  // The bytes the module's last answer points to.
  function answer(pointer) {
    return m.HEAPU8.slice(pointer, pointer + m._page_size(page));
  }

  const words = (pointer) => new TextDecoder().decode(answer(pointer));
  const moduleMessage = () => words(m._page_message(page));
  function noMemory() {
    m._page_no_memory(page);
    return moduleMessage();
  }
  // A static text of the module's, NUL-terminated.
  function cString(pointer) {
    let end = pointer;
    while (m.HEAPU8[end] !== 0) ++end;
    return new TextDecoder().decode(m.HEAPU8.subarray(pointer, end));
  }

  // Copies `bytes` into the module's input block; false when there is no
  // memory for them.
  function copyIn(bytes) {
    const pointer = m._page_input(page, bytes.length);
    if (pointer === 0) return false;
    m.HEAPU8.set(bytes, pointer);
    return true;
  }

  // Copies a text into the string block; answers its length in bytes.
  function copyString(text) {
    const bytes = new TextEncoder().encode(text);
    m.HEAPU8.set(bytes, m._page_string(page, bytes.length));
    return bytes.length;
  }

  // The text picture, or its first `limit` bytes.
  function pictureText(limit = Infinity) {
    const pointer = m._page_text(page);
    const size = Math.min(m._page_size(page), limit);
    return new TextDecoder().decode(m.HEAPU8.subarray(pointer, pointer + size));
  }

  // ---- Drawing --------------------------------------------------------

  // Runs `work` once the next frame has been drawn.
  const afterFrame = (work) => requestAnimationFrame(() => setTimeout(work, 0));

  function zoom() {
    return Number($("zoom").value);
  }

  // At zoom "fit": each pixel a square of whole device pixels where the
  // picture fits at that size or larger, else the picture fitted to the
  // room. At a zoom of N: N screen pixels a pixel, the stage scrolling.
  // Never smoothed; a grid from 8 screen pixels a pixel up.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    let scale = zoom() / ratio;
    if (scale === 0) {
      const room = canvas.parentElement.parentElement.clientWidth - 2;
      const high = Math.max(window.innerHeight * 0.7, 160);
      scale = Math.min(room / width, high / height);
      if (scale * ratio >= 1) scale = Math.floor(scale * ratio) / ratio;
    }
    canvas.style.width = width * scale + "px";
    canvas.style.height = height * scale + "px";
    grid.hidden = scale * ratio < 8;
    if (!grid.hidden) {
      grid.style.width = canvas.style.width;
      grid.style.height = canvas.style.height;
      grid.style.backgroundSize = `${scale}px ${scale}px`;
    }
    placeCursor();
  }

  // Draws the picture on the canvas; a change of sides lays the stage out
  // again. The text area is the caller's.
  function draw() {
    drawPixels();
    afterDraw();
  }

  function drawPixels() {
    width = m._page_width(page);
    height = m._page_height(page);
    const pointer = m._page_rgba(page);
    const pixels = new Uint8ClampedArray(m.HEAPU8.buffer, pointer, m._page_size(page));
    // Same sizes, same canvas: fitting asks for the page's layout.
    const resized = canvas.width !== width || canvas.height !== height || !canvas.style.width;
    if (resized) {
      canvas.width = width;
      canvas.height = height;
    }
    canvas.getContext("2d").putImageData(new ImageData(pixels, width, height), 0, 0);
    if (resized) {
      sizeOut.value = width + " × " + height;
      cursor.x = Math.min(cursor.x, width - 1);
      cursor.y = Math.min(cursor.y, height - 1);
      fit();
    }
  }

  function afterDraw() {
    const history = m._page_history(page);
    const several = m._page_frame_count(page) > 0;
    $("undo").disabled = several || (history & 1) === 0;
    $("redo").disabled = several || (history & 2) === 0;
    $("invert-picture").disabled = several;
    document.body.classList.toggle("several", several);
    showSaves();
    showCommand();
  }

  // Every frame, shown one after another at its delay (0: 100 ms, as the
  // browsers play a GIF); the text area keeps the first.
  let playing = 0;
  function play() {
    clearTimeout(playing);
    playing = 0;
    const count = controls.frames.checked ? m._page_frame_count(page) : 0;
    if (count < 2) return;
    let shown = 0;
    const next = () => {
      playing = setTimeout(() => {
        shown = (shown + 1) % count;
        if (m._page_show_frame(page, shown) !== 0) return;
        drawPixels();
        next();
      }, m._page_frame_delay(page, shown) || 100);
    };
    next();
  }

  // The text area follows the picture after the picture's frame is drawn,
  // and only as far as it is seen: laying out a text of a megabyte takes
  // longer than the frame itself. The page is "writing" until the seen
  // part is in; the rest comes when the text area is reached (pointer,
  // focus), and until then the text area is read-only and "partial".
  const seenLines = 64;
  let textTicket = 0;
  // The text area takes a text of its own: no picture's text comes after.
  function setText(text) {
    ++textTicket;
    textArea.value = text;
    textArea.readOnly = false;
    textArea.classList.remove("partial");
    document.body.classList.remove("writing");
  }

  // The whole text, if only part of it is in.
  function completeText() {
    if (textArea.classList.contains("partial")) setText(pictureText());
  }

  function writeText() {
    const ticket = ++textTicket;
    document.body.classList.add("writing");
    textArea.readOnly = true;
    afterFrame(() => {
      if (ticket !== textTicket) return;
      const partial = height > seenLines;
      textArea.value = pictureText(partial ? (width + 1) * seenLines : Infinity);
      textArea.classList.toggle("partial", partial);
      textArea.readOnly = partial || document.body.classList.contains("several");
      document.body.classList.remove("writing");
    });
  }

  // After a fault in the text the canvas shows the last good picture, dimmed,
  // and takes no click: a click would put that picture over the text.
  function setFault(text) {
    say(text);
    document.body.classList.toggle("stale", text !== "");
  }

  // ---- The options and the command line --------------------------------

  // The options the controls set, as pixconvert takes them. A canvas
  // needs both sides (an empty one: no canvas), and then the fit fields
  // stand aside. The threshold counts only for the threshold method: the
  // slider is disabled under the others, and they are given pixconvert's
  // default, so that the command line, which leaves it out, makes the same
  // bytes.
  function options() {
    const canvasWidth = controls.canvasWidth.valueAsNumber || 0;
    const canvasHeight = controls.canvasHeight.valueAsNumber || 0;
    const canvas = canvasWidth > 0 && canvasHeight > 0;
    const fitWidth = canvas ? 0 : controls.fitWidth.valueAsNumber || 0;
    const fitHeight = canvas ? 0 : controls.fitHeight.valueAsNumber || 0;
    const limit = m._page_max_side();
    // One side given: the other is the programs' limit.
    const fitted = fitWidth > 0 || fitHeight > 0;
    const thresholded = controls.dither.value === "threshold";
    return {
      canvasWidth: canvas ? canvasWidth : 0,
      canvasHeight: canvas ? canvasHeight : 0,
      fitWidth: fitted ? fitWidth || limit : 0,
      fitHeight: fitted ? fitHeight || limit : 0,
      rotate: Number(controls.rotate.value),
      // Which picture of a source holding several (a GIF's frames), from 1.
      frame: controls.frames.checked ? 1 : Math.max(1, controls.frame.valueAsNumber || 1),
      // Every frame (--frames), or a palette's two planes (--palette): one
      // or the other.
      frames: controls.frames.checked,
      palette: controls.frames.checked ? "" : controls.palette.value,
      dither: controls.dither.value,
      threshold: thresholded ? controls.threshold.valueAsNumber : 128,
      invert: controls.invert.checked,
      background: controls.background.value,
    };
  }

  // page_open's and page_convert's arguments after the size. floyd-steinberg
  // is pixconvert's own choice (automatic): without --dither, the same bytes.
  function optionArguments(o) {
    m._page_several(page, o.palette ? numbers.palette[o.palette] : 0, o.frames ? 1 : 0);
    const dither = o.dither === "floyd-steinberg" ? 0 : numbers.dither[o.dither];
    return [o.canvasWidth, o.canvasHeight, o.fitWidth, o.fitHeight, o.rotate, o.frame, dither,
      o.threshold, o.invert ? 1 : 0, numbers.background[o.background]];
  }

  // A word for a POSIX shell: quoted when it holds anything else than
  // letters, digits and . _ / + - , :
  const quote = (word) => (/^[\w./+,:-]+$/.test(word) ? word : `'${word.replaceAll("'", "'\\''")}'`);

  function defaultName(file) {
    return words(m._page_default_name(page, copyString(file)));
  }

  // The row pixconvert takes for a destination file by its suffix, or -1.
  const rowOfFile = (file) => m._page_target_of_file(page, copyString(file));

  // Whether a target holds what the options make: any picture, every
  // frame, or the two planes (the table says which).
  const holdsSeveral = (target, o = options()) =>
    o.frames ? target.takesFrames : o.palette ? target.takesPlanes : true;

  // The saves of targets that cannot hold what the options make stand
  // aside (pixconvert refuses them).
  function showSaves() {
    const o = options();
    for (const save of saves) {
      if (save !== presetSave) save.link.hidden = save.row < 0 || !holdsSeveral(targets[save.row], o);
    }
    presetSave.link.hidden = presetSave.row < 0 || !holdsSeveral(targets[presetSave.row], o);
  }

  function showCommand() {
    const o = options();
    const words = ["pixconvert"];
    if (o.canvasWidth > 0) words.push("--canvas", `${o.canvasWidth}x${o.canvasHeight}`);
    if (o.fitWidth > 0) words.push("--fit", `${o.fitWidth}x${o.fitHeight}`);
    if (o.rotate !== 0) words.push("--rotate", String(o.rotate));
    if (o.frame !== 1) words.push("--frame", String(o.frame));
    if (o.frames) words.push("--frames");
    if (o.palette) words.push("--palette", o.palette);
    if (o.dither !== "floyd-steinberg") words.push("--dither", o.dither);
    if (o.threshold !== 128) words.push("--threshold", String(o.threshold));
    if (o.invert) words.push("--invert");
    if (o.background !== "white") words.push("--background", o.background);
    // The destination: the last save's, the preset's before any save; a
    // C header where they hold one picture and several are asked for.
    let row = lastRow >= 0 ? lastRow : presetSave.row >= 0 ? presetSave.row : rowOfFile(".h");
    if (!holdsSeveral(targets[row], o)) row = rowOfFile(".h");
    const target = targets[row];
    const destination = name + target.suffix;
    if (target.preset) {
      words.push("--for", target.name);
    } else {
      if (rowOfFile(destination) !== row) words.push("--to", target.name);
      const layout = $("layout").value;
      if (target.takesLayout && numbers.layout[layout] !== target.layout) words.push("--layout", layout);
    }
    const chosen = $("name").value;
    if (target.takesName && chosen && chosen !== defaultName(destination)) {
      words.push("--name", chosen);
    }
    words.push(sourceName, destination);
    command.value = words.map(quote).join(" ");
    const notes = [];
    if (browserDecoded) {
      notes.push(`pixconvert does not read ${browserDecoded}: give it a PNG of the same picture.`);
    }
    if (m._page_touched(page)) {
      notes.push("This gives the picture before its touch-ups; pixconvert takes the saved " +
        "text picture or WBMP as it is.");
    }
    commandNote.textContent = notes.join(" ");
  }

  // A source of several pictures gives its first unless asked otherwise,
  // as pixconvert notes it.
  function noteFrames() {
    const o = options();
    const count = m._page_source_frames(page);
    if (count > 1 && !o.frames && !o.palette && o.frame === 1) {
      say(`${sourceName}: ${count} frames; the first is taken (Every frame for all)`);
    }
  }

  // ---- Opening --------------------------------------------------------

  // Opens the bytes (in the input block) as the source, with the controls'
  // options; answers the module's status.
  function openSource(size) {
    return m._page_open(page, size, ...optionArguments(options()));
  }

  // A picture this browser decodes and pixconvert does not (WebP, AVIF,
  // SVG, ...), as a PAM of its RGBA pixels; null when it does not either.
  async function browserPicture(file) {
    let image;
    try {
      image = await createImageBitmap(file);
    } catch (error) {
      // SVG decodes only as an image element.
      const url = URL.createObjectURL(file);
      image = new Image();
      image.src = url;
      try {
        await image.decode();
      } catch (failure) {
        image = null;
      }
      URL.revokeObjectURL(url);
    }
    if (image === null || !image.width || !image.height) return null;
    const drawing = document.createElement("canvas");
    drawing.width = image.width;
    drawing.height = image.height;
    const context = drawing.getContext("2d", { willReadFrequently: true });
    context.drawImage(image, 0, 0);
    const { data } = context.getImageData(0, 0, image.width, image.height);
    const header = new TextEncoder().encode(
      `P7\nWIDTH ${image.width}\nHEIGHT ${image.height}\nDEPTH 4\nMAXVAL 255\n` +
        "TUPLTYPE RGB_ALPHA\nENDHDR\n",
    );
    const pam = new Uint8Array(header.length + data.length);
    pam.set(header);
    pam.set(data, header.length);
    return pam;
  }

  // The format a browser-decoded file was, for the note by the picture.
  const formatOf = (file) =>
    (file.type.replace(/^image\//, "").replace(/\+xml$/, "") ||
      file.name.replace(/^.*\./, "")).toUpperCase();

  let opens = 0; // files chosen so far: only the last one chosen opens

  // The library's words for a refused conversion, and for a picture too
  // large the page's own advice: its fit fields.
  function refusalWords(status) {
    const words = moduleMessage();
    if (!m._page_too_large(status)) return words;
    const limit = m._page_max_side();
    return `${words}; fill Fit width and height (${limit} at most), or choose a display`;
  }

  // The file field names the file whose picture is open (it is emptied
  // when it is clicked, so that the same file may be chosen again, and
  // named again when the choice is cancelled or fails); none for a new
  // picture.
  let openedFile = null;
  function showOpenFile(file) {
    openedFile = file;
    if (file === null) {
      fileInput.value = "";
      return;
    }
    const list = new DataTransfer();
    list.items.add(file);
    fileInput.files = list.files;
  }

  async function openFile(file) {
    // From choosing the file to the frame that shows it (doc/performance.md).
    performance.mark("pixquill-open");
    const ticket = ++opens;
    let bytes;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (error) {
      bytes = null;
    }
    if (ticket !== opens) return;
    // Until the file opens, the field names the one still open.
    showOpenFile(openedFile);
    if (bytes === null) return say('can\'t read "' + file.name + '"');
    // Said as pixconvert says it, before any format is looked for (a text
    // picture's emptiness is told as quillpix tells it).
    if (bytes.length === 0 && !/\.txt$/i.test(file.name)) {
      return say('can\'t read "' + file.name + '": is empty');
    }
    if (!copyIn(bytes)) return say('can\'t read "' + file.name + '": ' + noMemory());
    const base = file.name.replace(/\.[^.]*$/, "") || "picture";
    let decoded = "";
    let status;
    // A text picture by its name: its faults are told as quillpix tells
    // them, and its text stays to be mended.
    if (/\.txt$/i.test(file.name)) {
      if (m._page_open_picture_file(page, bytes.length, ...optionArguments(options())) !== 0) {
        name = base;
        showOpenFile(file);
        setText(new TextDecoder().decode(bytes));
        setFault('bad picture "' + file.name + '" ' + moduleMessage());
        return;
      }
    } else if ((status = openSource(bytes.length)) !== 0) {
      const refusal = refusalWords(status);
      // Not a picture pixconvert reads: perhaps one this browser knows.
      const pam = m._page_not_a_picture(status) ? await browserPicture(file) : null;
      if (ticket !== opens) return;
      if (pam === null || !copyIn(pam) || (status = openSource(pam.length)) !== 0) {
        // The page keeps its picture, its text and its name.
        return say('can\'t read "' + file.name + '": ' + (pam === null ? refusal : refusalWords(status)));
      }
      decoded = formatOf(file);
    }
    name = base;
    sourceName = file.name;
    showOpenFile(file);
    browserDecoded = decoded;
    decoder.hidden = decoded === "";
    decoder.textContent = decoded && `decoded by this browser (${decoded}), not as pixconvert decodes`;
    setFault("");
    noteFrames();
    draw();
    afterFrame(() => performance.measure("pixquill-open-drawn", "pixquill-open"));
    writeText();
    play();
  }

  // A change of a control: the source converted again at once.
  function convert() {
    performance.mark("pixquill-convert");
    $("threshold-value").value = controls.threshold.value;
    clearTimeout(playing);
    const status = m._page_convert(page, ...optionArguments(options()));
    if (status !== 0) {
      showCommand();
      return say(refusalWords(status));
    }
    setFault("");
    noteFrames();
    draw();
    performance.measure("pixquill-convert-handled", "pixquill-convert");
    afterFrame(() => performance.measure("pixquill-convert-drawn", "pixquill-convert"));
    writeText();
    play();
  }

  // A display sets the canvas, its sides exactly; the fit fields stand
  // aside while there is a canvas.
  function chooseDisplay() {
    const [w, h] = controls.display.value.split("x");
    if (controls.display.value !== "other") {
      controls.canvasWidth.value = w || "";
      controls.canvasHeight.value = h || "";
    }
    showControls();
    convert();
  }

  function typeCanvas() {
    const sides = `${controls.canvasWidth.value}x${controls.canvasHeight.value}`;
    const display = [...controls.display.options].find((option) => option.value === sides);
    controls.display.value = display ? display.value : sides === "x" ? "" : "other";
    showControls();
    convert();
  }

  // What the controls allow, and the preview's look: the threshold only
  // for the threshold method, the fit fields only without a canvas, and an
  // emissive display (an OLED) shown as it lights its drawn pixels, on a
  // dark ground.
  function showControls() {
    // --frames takes no --frame nor --palette; a palette is dithered by
    // floyd-steinberg or the threshold alone.
    controls.frame.disabled = controls.frames.checked;
    controls.palette.disabled = controls.frames.checked;
    controls.frames.disabled = controls.palette.value !== "";
    for (const option of controls.dither.options) {
      option.disabled = controls.palette.value !== "" && /^(atkinson|bayer)$/.test(option.value);
    }
    if (controls.dither.selectedOptions[0].disabled) controls.dither.value = "floyd-steinberg";
    controls.threshold.disabled = controls.dither.value !== "threshold";
    const o = options();
    controls.fitWidth.disabled = controls.fitHeight.disabled = o.canvasWidth > 0;
    const display = controls.display.selectedOptions[0];
    canvas.classList.toggle("emissive", display !== undefined && display.hasAttribute("data-emissive"));
  }

  // ---- Editing --------------------------------------------------------

  // Reads the text area as a text picture; a fault is named as quillpix
  // names it in the file the text is saved to.
  function readText() {
    const bytes = new TextEncoder().encode(textArea.value);
    if (!copyIn(bytes)) return setFault(noMemory());
    if (m._page_open_picture(page, bytes.length) !== 0) {
      return setFault('bad picture "' + name + '.txt" ' + moduleMessage());
    }
    setFault("");
    draw();
  }

  function newPicture() {
    const w = $("width").valueAsNumber;
    const h = $("height").valueAsNumber;
    if (m._page_new(page, w | 0, h | 0) !== 0) return say(moduleMessage());
    clearTimeout(playing);
    name = "picture";
    sourceName = name + ".txt";
    showOpenFile(null);
    browserDecoded = "";
    decoder.hidden = true;
    setFault("");
    draw();
    writeText();
  }

  // The one character of pixel (x, y) in the text, put in place: the text
  // area keeps its scroll and the rest of its layout.
  function writePixel(x, y) {
    const at = y * (width + 1) + x;
    // A line not yet in comes with the rest.
    if (at >= textArea.value.length) return;
    textArea.setRangeText(m._page_pixel(page, x, y) === 1 ? "." : "#", at, at + 1);
  }

  // The frames and the planes are the conversion's: not touched up.
  const fixed = () =>
    document.body.classList.contains("stale") || document.body.classList.contains("several");

  function toggle(x, y) {
    if (fixed()) return false;
    if (m._page_toggle(page, x, y) !== 0) return false;
    draw();
    if (document.body.classList.contains("writing")) writeText();
    else writePixel(x, y);
    tellWhere();
    return true;
  }

  function undo(back) {
    if (fixed()) return;
    if ((back ? m._page_undo(page) : m._page_redo(page)) !== 0) return;
    draw();
    writeText();
    tellWhere();
  }

  function invertAll() {
    if (fixed()) return;
    if (m._page_invert(page) !== 0) return;
    draw();
    writeText();
    tellWhere();
  }

  function placeCursor() {
    cursorBox.hidden = !cursor.shown;
    if (!cursor.shown || width === 0) return;
    const cell = canvas.getBoundingClientRect().width / width;
    cursorBox.style.left = cursor.x * cell + "px";
    cursorBox.style.top = cursor.y * cell + "px";
    cursorBox.style.width = cursorBox.style.height = Math.max(cell, 1) + "px";
  }

  function tellWhere() {
    if (!cursor.shown) return (where.textContent = "");
    const white = m._page_pixel(page, cursor.x, cursor.y) === 1;
    // Where the pixel stands in the text.
    where.textContent =
      "line " + (cursor.y + 1) + " column " + (cursor.x + 1) + ": " + (white ? "white" : "black");
  }

  const moves = {
    ArrowLeft: [-1, 0],
    ArrowRight: [1, 0],
    ArrowUp: [0, -1],
    ArrowDown: [0, 1],
    Home: [-Infinity, 0],
    End: [Infinity, 0],
  };

  function onKey(event) {
    if (!m) return;
    const move = moves[event.key];
    if (move) {
      cursor.x = Math.max(0, Math.min(width - 1, cursor.x + move[0]));
      cursor.y = Math.max(0, Math.min(height - 1, cursor.y + move[1]));
    } else if (event.key === " " || event.key === "Enter") {
      toggle(cursor.x, cursor.y);
    } else {
      return;
    }
    event.preventDefault();
    placeCursor();
    tellWhere();
  }

  // Ctrl+Z and Ctrl+Shift+Z (Cmd on a Mac, and Ctrl+Y) undo and redo the
  // picture's changes, except in a field that has its own undo.
  function onDocumentKey(event) {
    if (!m || !(event.ctrlKey || event.metaKey) || event.altKey) return;
    const target = event.target;
    if (target === textArea || (target.tagName === "INPUT" && /^(text|number)$/.test(target.type))) {
      return;
    }
    const key = event.key.toLowerCase();
    if (key === "z") undo(!event.shiftKey);
    else if (key === "y") undo(false);
    else return;
    event.preventDefault();
  }

  // The pixel under a pointer event, or null outside the picture.
  function pixelAt(event) {
    const box = canvas.getBoundingClientRect();
    const x = Math.floor(((event.clientX - box.left) * width) / box.width);
    const y = Math.floor(((event.clientY - box.top) * height) / box.height);
    return { x, y, inside: x >= 0 && x < width && y >= 0 && y < height };
  }

  // A press turns the pixel under it over, and chooses the pen: the colour
  // it became. Dragging on draws that colour along the way; the whole
  // stroke is one step of undo.
  let stroke = null;
  let strokeFrame = 0;
  function onPointerDown(event) {
    if (!m || width === 0 || event.button !== 0) return;
    const at = pixelAt(event);
    if (!at.inside) return;
    cursor.x = at.x;
    cursor.y = at.y;
    if (!toggle(at.x, at.y)) return;
    stroke = { x: at.x, y: at.y, pen: m._page_pixel(page, at.x, at.y), moved: false };
    canvas.setPointerCapture(event.pointerId);
  }

  function onPointerMove(event) {
    if (stroke === null) return;
    const at = pixelAt(event);
    if (at.x === stroke.x && at.y === stroke.y) return;
    m._page_line(page, stroke.x, stroke.y, at.x, at.y, stroke.pen);
    stroke.x = at.x;
    stroke.y = at.y;
    stroke.moved = true;
    // One drawing a frame, however many moves.
    if (strokeFrame === 0) {
      strokeFrame = requestAnimationFrame(() => {
        strokeFrame = 0;
        draw();
      });
    }
  }

  function onPointerUp() {
    if (stroke === null) return;
    const moved = stroke.moved;
    stroke = null;
    if (!moved) return;
    if (strokeFrame !== 0) cancelAnimationFrame(strokeFrame);
    strokeFrame = 0;
    draw();
    writeText();
    tellWhere();
  }

  // ---- Saving ---------------------------------------------------------

  // A save's bytes are made when it is asked for, under the link's click.
  function onSave(save, event) {
    if (!m || save.row < 0) return event.preventDefault();
    const target = targets[save.row];
    const chosen = $("name").value;
    const file = name + target.suffix;
    const nameSize = copyString(chosen || defaultName(file));
    const pointer = m._page_save(page, save.row, numbers.layout[$("layout").value], nameSize);
    if (pointer === 0) {
      event.preventDefault();
      return say(`can't save "${file}": ` + moduleMessage());
    }
    const bytes = answer(pointer);
    if (save.link.href.startsWith("blob:")) URL.revokeObjectURL(save.link.href);
    save.link.href = URL.createObjectURL(new Blob([bytes], { type: types[target.suffix] }));
    save.link.download = file;
    lastRow = save.row;
    showCommand();
  }

  // A preset chosen: its save link, named after it, and the command line's
  // destination until another save.
  function choosePreset() {
    const row = targets.findIndex((target) => target.preset && target.name === preset.value);
    presetSave.row = row;
    showSaves();
    if (row >= 0) {
      presetSave.link.textContent = `Save for ${preset.value} (${targets[row].suffix})`;
      presetSave.link.download = name + targets[row].suffix;
    }
    lastRow = row;
    showCommand();
  }

  // ---- Starting -------------------------------------------------------

  // Each enumeration's names by number, as the module gives them.
  function learnNames(call, into, first = 0) {
    for (let value = first; value < 16; ++value) {
      const text = cString(m[call](value));
      if (text.startsWith("unknown")) break;
      into[text] = value;
    }
  }

  // The browser runs WebAssembly first as its baseline compiler made it,
  // and optimises a function only once it has run hot: the first open of a
  // large picture ran several times slower than the next. So, once the
  // page has started, the open and drawing of a picture of the largest
  // sides run once on a page record of their own, which is then dropped,
  // and the page's own block for canvas pixels is made ready for them. The
  // decoders, fitting and dithering run too, on a JPEG and a PNG that this
  // browser makes for the purpose (the page carries no picture for it).
  async function warmUp() {
    const limit = m._page_max_side();
    const scratch = m._page_create();
    if (scratch === 0) return;
    if (m._page_new(scratch, limit, limit) === 0) {
      m._page_rgba(scratch);
      const wbmp = m._page_save(scratch, saves.find((save) => save.link.dataset.target === "wbmp").row, 0, 0);
      const size = m._page_size(scratch);
      const input = wbmp === 0 ? 0 : m._page_input(scratch, size);
      if (input !== 0) {
        m.HEAPU8.copyWithin(input, wbmp, wbmp + size);
        m._page_open(scratch, size, 0, 0, 0, 0, 0, 1, 0, 128, 0, 0);
        m._page_rgba(scratch);
        m._page_text(scratch);
      }
    }
    m._page_destroy(scratch);
    m._page_reserve(page, limit * limit * 4);
    const drawing = document.createElement("canvas");
    drawing.width = drawing.height = 512;
    const context = drawing.getContext("2d");
    // Discs of many shades: work for the decoders' every stage.
    for (let i = 0; i < 400; ++i) {
      context.fillStyle = `hsl(${(i * 47) % 360} 70% ${20 + ((i * 13) % 60)}%)`;
      context.beginPath();
      context.arc((i * 97) % 512, (i * 61) % 512, 8 + (i % 40), 0, 2 * Math.PI);
      context.fill();
    }
    for (const type of ["image/jpeg", "image/png"]) {
      const blob = await new Promise((resolve) => drawing.toBlob(resolve, type));
      const bytes = blob === null ? null : new Uint8Array(await blob.arrayBuffer());
      const decoder = m._page_create();
      const input = bytes === null || decoder === 0 ? 0 : m._page_input(decoder, bytes.length);
      if (input !== 0) {
        m.HEAPU8.set(bytes, input);
        m._page_open(decoder, bytes.length, 0, 0, 128, 64, 0, 1, 0, 128, 0, 0);
        m._page_convert(decoder, 128, 64, 0, 0, 0, 1, 0, 128, 0, 0);
      }
      if (decoder !== 0) m._page_destroy(decoder);
    }
  }

  // The module's table of targets: the saves' rows by their names, and
  // the presets, in the table's order, as #for's choices.
  function learnTargets() {
    for (let row = 0; row < m._page_target_count(); ++row) {
      targets.push({
        name: cString(m._page_target_name(row)),
        suffix: cString(m._page_target_suffix(row)),
        preset: m._page_target_preset(row) === 1,
        takesLayout: m._page_target_takes_layout(row) === 1,
        takesName: m._page_target_takes_name(row) === 1,
        takesFrames: m._page_target_takes_frames(row) === 1,
        takesPlanes: m._page_target_takes_planes(row) === 1,
        layout: m._page_target_layout(row),
      });
      const target = targets[row];
      if (target.preset) {
        const choice = new Option(target.name, target.name);
        choice.title = cString(m._page_target_taken_by(row));
        preset.add(choice);
      }
    }
    for (const save of saves) {
      save.row = targets.findIndex((target) => !target.preset && target.name === save.link.dataset.target);
    }
  }

  function start(module) {
    m = module;
    page = m._page_create();
    learnNames("_page_dither_name", numbers.dither);
    learnNames("_page_background_name", numbers.background);
    learnNames("_page_layout_name", numbers.layout);
    learnNames("_page_palette_name", numbers.palette, 1);
    learnTargets();
    showControls();
    const limit = m._page_max_side();
    for (const id of ["width", "height", "fit-width", "fit-height"]) $(id).max = limit;
    for (const span of document.querySelectorAll(".limit")) {
      span.textContent = limit + " × " + limit;
    }
    say("");
    readText();
    m._page_keep_as_source(page);
    draw();
    document.body.classList.remove("loading");
    setTimeout(warmUp, 0);

    fileInput.addEventListener("change", () => {
      if (fileInput.files.length > 0) openFile(fileInput.files[0]);
    });
    // The same file may be chosen again after an edit.
    fileInput.addEventListener("click", () => (fileInput.value = ""));
    fileInput.addEventListener("cancel", () => showOpenFile(openedFile));
    // Files only: text dragged within the text area moves as usual.
    const carriesFiles = (event) => event.dataTransfer.types.includes("Files");
    document.addEventListener("dragover", (event) => {
      if (carriesFiles(event)) event.preventDefault();
    });
    document.addEventListener("drop", (event) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      if (event.dataTransfer.files.length > 0) openFile(event.dataTransfer.files[0]);
    });
    textArea.addEventListener("input", readText);
    $("new").addEventListener("click", newPicture);
    controls.display.addEventListener("change", chooseDisplay);
    controls.canvasWidth.addEventListener("input", typeCanvas);
    controls.canvasHeight.addEventListener("input", typeCanvas);
    controls.dither.addEventListener("input", showControls);
    controls.frames.addEventListener("input", showControls);
    controls.palette.addEventListener("input", showControls);
    for (const control of [controls.fitWidth, controls.fitHeight, controls.rotate, controls.frame, controls.frames,
      controls.palette, controls.dither, controls.threshold, controls.invert, controls.background]) {
      control.addEventListener("input", convert);
    }
    preset.addEventListener("change", choosePreset);
    textArea.addEventListener("pointerenter", completeText);
    textArea.addEventListener("focus", completeText);
    $("layout").addEventListener("change", showCommand);
    $("name").addEventListener("input", showCommand);
    for (const save of saves) save.link.addEventListener("click", (event) => onSave(save, event));
    $("undo").addEventListener("click", () => undo(true));
    $("redo").addEventListener("click", () => undo(false));
    $("invert-picture").addEventListener("click", invertAll);
    $("zoom").addEventListener("change", fit);
    document.addEventListener("keydown", onDocumentKey);
    canvas.addEventListener("pointerdown", onPointerDown);
    canvas.addEventListener("pointermove", onPointerMove);
    canvas.addEventListener("pointerup", onPointerUp);
    canvas.addEventListener("pointercancel", onPointerUp);
    canvas.addEventListener("keydown", onKey);
    canvas.addEventListener("focus", () => {
      cursor.shown = true;
      placeCursor();
      tellWhere();
    });
    canvas.addEventListener("blur", () => {
      cursor.shown = false;
      placeCursor();
      tellWhere();
    });
    window.addEventListener("resize", fit);
  }

  // The module's WebAssembly comes gzipped, as base64, in pixquill.js
  // (web/wasm/pack.js): unpacked here and instantiated by this script, as
  // the glue would fetch it, which the page's Content-Security-Policy
  // refuses.
  async function loadModule() {
    const packed = Uint8Array.from(atob(pixquillWasm), (c) => c.charCodeAt(0));
    const unpacked = new Blob([packed]).stream().pipeThrough(new DecompressionStream("gzip"));
    const wasm = await new Response(unpacked).arrayBuffer();
    let failed;
    const refused = new Promise((resolve, reject) => (failed = reject));
    const module = createPixquill({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(wasm, imports).then(
          (made) => receive(made.instance, made.module),
          failed,
        );
        return {};
      },
    });
    return Promise.race([module, refused]);
  }

  loadModule().then(start, () => say("This browser could not start the page's WebAssembly."));
})();
