// MicroPython's own framebuf as the formats test's oracle, through
// MicroPython's WebAssembly port run in Node.
//
//   node framebuf_oracle.mjs NODE_MODULES read DIR
//     imports each DIR/NAME.py as a module and writes DIR/NAME.framebuf.txt:
//     the picture of framebuf.FrameBuffer(bytearray(DATA), WIDTH, HEIGHT,
//     FORMAT), one line a row, "#" where FrameBuffer.pixel answers 1 and
//     "." where it answers 0; for a module of FRAMES and DELAYS_MS, each
//     frame's picture after a line "+DELAY ms"; for one of BLACK and COLOR,
//     each plane's after "=black" and "=color".
//   node framebuf_oracle.mjs NODE_MODULES make DIR
//     for each DIR/NAME.txt (such a picture), draws it with
//     FrameBuffer.pixel into a buffer of each of MONO_HLSB, MONO_VLSB and
//     MONO_HMSB and writes DIR/NAME_hlsb.module (and _vlsb, _hmsb): WIDTH,
//     HEIGHT, FORMAT and DATA as repr(bytes(buffer)) spells it.
//
// Exits 0 when every file was done, 1 (with the Python error) otherwise.
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [modules, mode, dir] = process.argv.slice(2);
const entry = join(modules, "@micropython/micropython-webassembly-pyscript/micropython.mjs");
const { loadMicroPython } = await import(pathToFileURL(entry).href);
const mp = await loadMicroPython({ heapsize: 64 * 1024 * 1024, stdout: () => {}, stderr: () => {} });

// Runs Python code, giving back the text it leaves in /out.txt.
function run(code) {
  mp.runPython(code);
  return mp.FS.readFile("/out.txt", { encoding: "utf8" });
}

const picture = `
import framebuf
def drawn(fb, width, height):
    rows = []
    for y in range(height):
        rows.append(''.join('#' if fb.pixel(x, y) else '.' for x in range(width)))
    return '\\n'.join(rows) + '\\n'
def picture(fb, width, height):
    with open('/out.txt', 'w') as out:
        out.write(drawn(fb, width, height))
def frames(m):
    text = ''
    for data, delay in zip(m.FRAMES, m.DELAYS_MS):
        fb = framebuf.FrameBuffer(bytearray(data), m.WIDTH, m.HEIGHT, m.FORMAT)
        text += '+%d ms\\n' % delay + drawn(fb, m.WIDTH, m.HEIGHT)
    with open('/out.txt', 'w') as out:
        out.write(text)
def planes(m):
    text = ''
    for name, data in (('black', m.BLACK), ('color', m.COLOR)):
        fb = framebuf.FrameBuffer(bytearray(data), m.WIDTH, m.HEIGHT, m.FORMAT)
        text += '=' + name + '\\n' + drawn(fb, m.WIDTH, m.HEIGHT)
    with open('/out.txt', 'w') as out:
        out.write(text)
`;
mp.runPython(picture);

if (mode === "read") {
  for (const file of readdirSync(dir).filter((f) => f.endsWith(".py")).sort()) {
    const name = file.slice(0, -3);
    mp.FS.writeFile(`/${name}.py`, readFileSync(join(dir, file)));
    const text = run(`
m = __import__('${name}')
if hasattr(m, 'FRAMES'):
    frames(m)
elif hasattr(m, 'BLACK'):
    planes(m)
else:
    picture(framebuf.FrameBuffer(bytearray(m.DATA), m.WIDTH, m.HEIGHT, m.FORMAT), m.WIDTH, m.HEIGHT)
`);
    writeFileSync(join(dir, `${name}.framebuf.txt`), text);
  }
} else if (mode === "make") {
  for (const file of readdirSync(dir).filter((f) => f.endsWith(".txt")).sort()) {
    const name = file.slice(0, -4);
    mp.FS.writeFile("/in.txt", readFileSync(join(dir, file)));
    for (const format of ["HLSB", "VLSB", "HMSB"]) {
      const text = run(`
rows = open('/in.txt').read().split()
width, height = len(rows[0]), len(rows)
size = (width + 7) // 8 * height if '${format}' != 'VLSB' else width * ((height + 7) // 8)
buffer = bytearray(size)
fb = framebuf.FrameBuffer(buffer, width, height, framebuf.MONO_${format})
for y in range(height):
    for x in range(width):
        fb.pixel(x, y, 1 if rows[y][x] == '#' else 0)
with open('/out.txt', 'w') as out:
    out.write('WIDTH = %d\\nHEIGHT = %d\\nFORMAT = framebuf.MONO_${format}\\nDATA = %r\\n'
              % (width, height, bytes(buffer)))
`);
      writeFileSync(join(dir, `${name}_${format.toLowerCase()}.module`), text);
    }
  }
} else {
  console.error("usage: node framebuf_oracle.mjs NODE_MODULES read|make DIR");
  process.exit(2);
}
