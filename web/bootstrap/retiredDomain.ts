/** True for the retired product domain and its www sub-domain, in any letter case. */
export function isRetiredHost(hostname: string, retiredDomain: string): boolean {
  const host = hostname.trim().toLowerCase().replace(/\.$/, '');
  const retired = retiredDomain.trim().toLowerCase();
  if (!retired) return false;
  return host === retired || host === `www.${retired}`;
}
