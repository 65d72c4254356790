// Gateway documents for the VPN service's tests.
#pragma once

#include <string>
#include <vector>

namespace tavio_test {

// A gateway document: the parts a test changes, the rest fixed.
struct Doc {
    std::vector<std::string> controllers = {"gw1"};
    std::string general;
    std::string login = "<tavio_save_passwords>1</tavio_save_passwords>";
    std::vector<std::string> ikes = {"<ike_version>1</ike_version><encryption>AES_CBC</encryption>"
                                     "<hash>SHA1</hash><group>MODP_2048</group><lifetime>86400</lifetime>"
                                     "<psk_encrypted>PSKCIPHER</psk_encrypted>"};
    std::vector<std::string> ipsecs = {"<mapname>first</mapname><map_number>1</map_number>"
                                       "<num_transforms>1</num_transforms><transform_sets><transform_set>"
                                       "<name>t1</name><encryption>esp-aes256</encryption>"
                                       "<hash>esp-sha-hmac</hash></transform_set></transform_sets>"};
    std::vector<std::string> splits;

    std::string Build() const
    {
        std::string d = "<tavio_profile><name>corp</name>" + general;
        d += "<num_controllers>" + std::to_string(controllers.size()) + "</num_controllers><controllers>";
        for (size_t i = 0; i < controllers.size(); ++i)
            d += "<controller><address>" + controllers[i] + ".example.com</address><internal_ip>10.0.0." +
                 std::to_string(i + 1) + "</internal_ip><description>" + controllers[i] +
                 "</description></controller>";
        d += "</controllers><num_auth_profiles>1</num_auth_profiles><auth_profiles><auth_profile>"
             "<name>staff</name></auth_profile></auth_profiles><login>" +
             login + "</login>";
        for (const std::string& ike : ikes)
            d += "<ike>" + ike + "</ike>";
        for (const std::string& ipsec : ipsecs)
            d += "<ipsec>" + ipsec + "</ipsec>";
        d += "<num_split_tunnels>" + std::to_string(splits.size()) + "</num_split_tunnels><split_tunnels>";
        for (const std::string& address : splits)
            d += "<split_tunnel><address>" + address +
                 "</address><netmask>255.255.255.0</netmask></split_tunnel>";
        return d + "</split_tunnels></tavio_profile>";
    }
};

} // namespace tavio_test
