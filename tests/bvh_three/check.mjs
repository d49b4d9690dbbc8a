// An independent check of bvafix's BVH poses: three.js's BVHLoader and its
// animation system pose the same skeletons, and every value bvafix stored
// must be within one fixed-point step of that pose.
//
//   node check.mjs generate DIR   writes caseN.bvh (for bvafix) and caseN.three.bvh
//   node check.mjs compare DIR    compares caseN.motion.h (bvafix's) with three's poses
//
// Where three's conventions differ, the three.bvh copy accounts for it:
// - three adds a joint's OFFSET to its position channels, bvafix takes the
//   channels as the whole translation: the copy zeroes the OFFSET of joints
//   with position channels;
// - three reads one ROOT: the copy puts the roots under one root with no
//   channels and no offset, which changes no world pose.
import * as fs from 'node:fs';
import * as path from 'node:path';
import * as THREE from 'three';
import { BVHLoader } from 'three/examples/jsm/loaders/BVHLoader.js';

const [mode, dir] = process.argv.slice(2);
const kCases = 24;
const kFrames = 6;

// A small deterministic generator (mulberry32), so every run checks the same files.
function random(seed) {
  return () => {
    seed |= 0; seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function skeleton(next) {
  const joints = [];
  const pick = (n) => Math.floor(next() * n);
  const shuffled = (items) => items.map((x) => [next(), x]).sort((a, b) => a[0] - b[0]).map((p) => p[1]);
  const roots = 1 + pick(3);
  const add = (parent, depth) => {
    const index = joints.length;
    const rotations = shuffled(['Xrotation', 'Yrotation', 'Zrotation']).slice(0, parent < 0 || pick(4) ? 3 : 1 + pick(2));
    let positions = [];
    if (parent < 0) positions = ['Xposition', 'Yposition', 'Zposition'];
    else if (pick(4) === 0) positions = shuffled(['Xposition', 'Yposition', 'Zposition']).slice(0, 1 + pick(3));
    const channels = shuffled([...positions, ...rotations]);
    const offset = [0, 1, 2].map(() => (pick(200) - 100) / 10);
    joints.push({ name: `J${index}`, parent, channels, offset });
    const children = depth < 3 ? pick(3) : 0;
    for (let c = 0; c < children; ++c) add(index, depth + 1);
  };
  for (let r = 0; r < roots; ++r) add(-1, 0);
  return joints;
}

function write(joints, frames, forThree) {
  let text = 'HIERARCHY\n';
  const block = (j, indent) => {
    const joint = joints[j];
    const offset = forThree && joint.channels.some((c) => c.endsWith('position')) ? [0, 0, 0] : joint.offset;
    text += `${indent}{\n${indent}  OFFSET ${offset.join(' ')}\n`;
    text += `${indent}  CHANNELS ${joint.channels.length} ${joint.channels.join(' ')}\n`;
    const children = joints.map((c, k) => [c, k]).filter(([c]) => c.parent === j);
    for (const [c, k] of children) {
      text += `${indent}  JOINT ${c.name}\n`;
      block(k, indent + '  ');
    }
    if (children.length === 0) text += `${indent}  End Site\n${indent}  {\n${indent}    OFFSET 0 1 0\n${indent}  }\n`;
    text += `${indent}}\n`;
  };
  const roots = joints.map((j, k) => [j, k]).filter(([j]) => j.parent < 0);
  if (forThree) {
    text += 'ROOT Origin\n{\n  OFFSET 0 0 0\n  CHANNELS 0\n';
    for (const [j, k] of roots) { text += `  JOINT ${j.name}\n`; block(k, '  '); }
    text += '}\n';
  } else {
    for (const [j, k] of roots) { text += `ROOT ${j.name}\n`; block(k, ''); }
  }
  text += `MOTION\nFrames: ${frames.length}\nFrame Time: 0.04\n`;
  for (const f of frames) text += f.map((v) => v.toFixed(4)).join(' ') + '\n';
  return text;
}

if (mode === 'generate') {
  for (let i = 0; i < kCases; ++i) {
    const next = random(1000 + i);
    const joints = skeleton(next);
    const frames = [];
    for (let f = 0; f < kFrames; ++f) {
      const values = [];
      for (const joint of joints)
        for (const c of joint.channels) values.push(c.endsWith('position') ? (next() - 0.5) * 100 : (next() - 0.5) * 360);
      frames.push(values);
    }
    fs.writeFileSync(path.join(dir, `case${i}.bvh`), write(joints, frames, false));
    fs.writeFileSync(path.join(dir, `case${i}.three.bvh`), write(joints, frames, true));
  }
} else if (mode === 'compare') {
  let checked = 0;
  let worst = 0;
  for (let i = 0; i < kCases; ++i) {
    const text = fs.readFileSync(path.join(dir, `case${i}.three.bvh`), 'utf8');
    const result = new BVHLoader().parse(text);
    const bones = new Map(result.skeleton.bones.map((b) => [b.name, b]));
    const root = result.skeleton.bones[0];
    const mixer = new THREE.AnimationMixer(root);
    mixer.clipAction(result.clip).play();
    // bvafix's table: segments in the file's joint order.
    const motion = fs.readFileSync(path.join(dir, `case${i}.motion.h`), 'utf8');
    const segments = Number(/TOTAL_SEGMENTS (\d+)/.exec(motion)[1]);
    const frames = Number(/TOTAL_FRAMES (\d+)/.exec(motion)[1]);
    const values = [...motion.slice(motion.indexOf('{{')).matchAll(/-?\d+/g)].map((m) => Number(m[0]));
    if (values.length !== segments * frames * 6) throw new Error(`case ${i}: ${values.length} values`);
    const names = [...fs.readFileSync(path.join(dir, `case${i}.bvh`), 'utf8').matchAll(/(?:ROOT|JOINT) (\S+)/g)].map((m) => m[1]);
    for (let f = 0; f < frames; ++f) {
      mixer.setTime(f * 0.04);
      root.updateMatrixWorld(true);
      for (let s = 0; s < segments; ++s) {
        const bone = bones.get(names[s]);
        const world = bone.matrixWorld;
        const p = new THREE.Vector3().setFromMatrixPosition(world);
        const v = values.slice((s * frames + f) * 6, (s * frames + f) * 6 + 6);
        const position = [p.x, p.y, p.z];
        for (let k = 0; k < 3; ++k) {
          const error = Math.abs(v[k] / 60 - position[k]);
          worst = Math.max(worst, error * 60);
          if (error > 1 / 60 + 1e-4) throw new Error(`case ${i} ${names[s]} frame ${f}: position ${k} stored ${v[k] / 60}, three ${position[k]}`);
        }
        // The stored angles as R = Rz * Rx * Ry against three's world rotation.
        const deg = (x) => (x * 360 / 4096) * Math.PI / 180;
        const stored = new THREE.Matrix4().makeRotationFromEuler(new THREE.Euler(deg(v[3]), deg(v[4]), deg(v[5]), 'ZXY'));
        const rotation = new THREE.Matrix4().extractRotation(world);
        for (let e = 0; e < 16; ++e) {
          if (Math.abs(stored.elements[e] - rotation.elements[e]) > 0.006)
            throw new Error(`case ${i} ${names[s]} frame ${f}: rotation differs, stored ${v.slice(3)}`);
        }
        ++checked;
      }
    }
  }
  console.log(`${checked} joint-frames within one step of three.js (worst translation error ${worst.toFixed(3)} steps)`);
} else {
  console.error('usage: node check.mjs generate|compare DIR');
  process.exit(2);
}
