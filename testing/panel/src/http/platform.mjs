// Platform words clients send. This client sends the Linux words on Linux builds and the
// Windows words on Windows builds; both are accepted.
import crypto from 'node:crypto';
import { HttpError, isObject, text } from './respond.mjs';

// os_family -> the platform wire word that goes with it.
const PLATFORMS = {
  windows: 'windows_desktop',
  linux: 'linux_desktop',
  android: 'android',
  ios: 'ios',
  web: 'web',
};

export const CUSTOMER_PLATFORM_WORDS = Object.values(PLATFORMS);
export const DESKTOP_PLATFORM_WORDS = ['windows_desktop', 'linux_desktop'];
export const OS_WORDS = ['windows', 'linux'];

// Checks a "client_platform" block and answers its platform word.
export function checkClientPlatform(block) {
  if (!isObject(block)) throw new HttpError(400, 'client_platform_required', 'client_platform is required.');
  const family = text(block.os_family);
  const word = PLATFORMS[family];
  if (!word || text(block.os_version) !== word) {
    throw new HttpError(400, 'unsupported_client_platform', 'This client platform is not supported.');
  }
  return word;
}

export function platformPolicy(word) {
  return {
    policy_revision: '1',
    policy_hash: 'sha256:' + crypto.createHash('sha256').update(`platform-policy:1:${word}`).digest('hex'),
    decision: 'allow',
  };
}
